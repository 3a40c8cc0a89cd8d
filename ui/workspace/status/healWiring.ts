// Self-heal handed to the workspace and the shell: the product-health panel and the problem
// report for the Status and Product tabs, and the background look for the application-wide
// poller.

import { useBuildStore } from "../../agent/buildStore";
import { forgetHealAttempts, loadHandledHeals, pickHealTargets } from "../../operations/heal/policy";
import { reportBugStarted, selfHealSource } from "../../operations/heal/selfHeal";
import { lazyView } from "../../shell/kit";
import { registerTestHook } from "../../shell/testHooks";
import { workspaceSlots } from "../slots";

workspaceSlots.observabilityPanel = lazyView(() => import("./ObservabilityPanel").then((m) => m.ObservabilityPanel));
workspaceSlots.reportBug = reportBugStarted;

export { selfHealSource };

if (__NIRAB_TESTING__) {
  registerTestHook("heal", {
    useBuildStore,
    loadHandledHeals,
    pickHealTargets,
    forgetHealAttempts,
    reportBug: (text: string, lang: "tr" | "en") => workspaceSlots.reportBug?.(text, lang),
  });
}
