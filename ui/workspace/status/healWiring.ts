// Self-heal handed to the workspace and the shell: the product-health panel and the problem
// report for the Status and Product tabs, and the background look for the application-wide
// poller.

import { useBuildStore } from "../../agent/buildStore";
import { forgetHealAttempts, loadHandledHeals, pickHealTargets } from "../../operations/heal/policy";
import { reportBugStarted, selfHealSource } from "../../operations/heal/selfHeal";
import { registerTestHook } from "../../shell/testHooks";
import { createElement } from "react";
import { workspaceSlots, type TabContentProps } from "../slots";
import { ObservabilityPanel } from "./ObservabilityPanel";

workspaceSlots.observabilityPanel = ObservabilityPanel;
workspaceSlots.reportBug = reportBugStarted;

export { selfHealSource };

// The suites and the screenshots reach the panel in the real window before the Status tab's own
// content exists: a bare Status tab that holds the panel alone.
function PanelOnlyStatusTab({ lang }: TabContentProps) {
  const clientId = useBuildStore((state) => state.currentProjectId);
  return clientId ? createElement(ObservabilityPanel, { clientId, lang }) : null;
}

if (__NIRAB_TESTING__) {
  registerTestHook("heal", {
    useBuildStore,
    loadHandledHeals,
    pickHealTargets,
    forgetHealAttempts,
    reportBug: (text: string, lang: "tr" | "en") => workspaceSlots.reportBug?.(text, lang),
    showPanelInStatusTab: () => {
      workspaceSlots.tabContent.status ??= PanelOnlyStatusTab;
    },
  });
}
