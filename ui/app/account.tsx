// What the account area hands the root view: its screens, the cloud-sync source of the
// application-wide debounce, and its start-up steps.

import { AccountPanel } from "../account/AccountPanel";
import { PolicyGate } from "../account/PolicyGate";
import { usePolicyAccepted } from "../account/policy";
import { startDeepLinkListener } from "../account/signIn";
import { cloudSyncSource } from "../account/sync";
import { SyncStatusDot } from "../account/SyncStatusDot";
import { useBuildStore } from "../pipeline/buildStore";
import { useProjectsStore } from "../projects/projectsStore";
import type { SupportDialogProps } from "../shell/composition";
import { lazyView } from "../shell/kit";

// The idea of the product in hand, when a product folder is open: from the projects list.
export function currentProductIdea(): string | null {
  const { projectDir, currentProjectId } = useBuildStore.getState();
  if (!projectDir || !currentProjectId) return null;
  const record = useProjectsStore.getState().projects.find((project) => project.id === currentProjectId);
  return record ? (record.idea ?? "") : null;
}

// Opened from the Support entry; its code comes when it first opens.
const LazySupportDialog = lazyView(() => import("../account/support/SupportDialog").then((m) => m.SupportDialog), "overlay");

function SupportDialog(props: SupportDialogProps) {
  return <LazySupportDialog {...props} productIdea={currentProductIdea} />;
}

export const policyGate = { Screen: PolicyGate, useAccepted: usePolicyAccepted };

export { AccountPanel, SupportDialog, SyncStatusDot, cloudSyncSource, startDeepLinkListener };
