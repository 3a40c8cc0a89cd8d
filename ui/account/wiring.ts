// What the account area hands the shell: its screens, the cloud-sync source of the
// application-wide debounce, and its start-up steps.

import { useProjectsStore } from "../agent/projectsStore";
import { lazyView } from "../shell/kit";
import { registerTestHook } from "../shell/testHooks";
import { AccountPanel } from "./AccountPanel";
import { agentEnvironment, fetchServiceConfig, hydrateCredentials, useAuthStore } from "./authStore";
import { PolicyGate } from "./PolicyGate";
import { usePolicyAccepted, usePolicyStore } from "./policy";
import { testConnection } from "./probe";
import { handleDeepLink, pendingSignIn, startDeepLinkListener } from "./signIn";
import { cloudSyncSource, useSyncStatusStore } from "./sync";
import { SyncStatusDot } from "./SyncStatusDot";

// Opened from the Support entry; its code comes when it first opens.
const SupportDialog = lazyView(() => import("./support/SupportDialog").then((m) => m.SupportDialog), "overlay");

export const policyGate = { Screen: PolicyGate, useAccepted: usePolicyAccepted };

export { AccountPanel, SupportDialog, SyncStatusDot, cloudSyncSource, startDeepLinkListener };

if (__NIRAB_TESTING__) {
  registerTestHook("account", {
    useAuthStore,
    usePolicyStore,
    useSyncStatusStore,
    useProjectsStore,
    hydrateCredentials,
    fetchServiceConfig,
    agentEnvironment,
    handleDeepLink,
    pendingSignIn,
    testConnection,
  });
}
