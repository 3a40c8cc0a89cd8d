// The repository audit's places in the shell: its screen in the root view and its entry under the
// home view's idea box.

import type { RootScreens } from "../../shell/composition";
import { lazyView } from "../../shell/kit";
import { registerTestHook } from "../../shell/testHooks";
import { workspaceSlots } from "../../workspace/slots";
import { AuditEntry } from "./AuditEntry";
import { useAuditStore } from "./auditStore";

// The screen is loaded when an audit begins; whether one is under way is the store's to say.
const AuditScreen = lazyView(() => import("./AuditScreen").then((m) => m.AuditScreen));
const useAuditActive = () => useAuditStore((state) => state.status !== "idle");

export const auditScreen: RootScreens["audit"] = { Screen: AuditScreen, useActive: useAuditActive };

workspaceSlots.homeBelowIdea = AuditEntry;

if (__NIRAB_TESTING__) registerTestHook("audit", { useAuditStore });
