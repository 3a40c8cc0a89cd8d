// The repository audit's places in the shell: its screen in the root view and its entry under the
// home view's idea box.

import type { RootScreens } from "../../shell/composition";
import { registerTestHook } from "../../shell/testHooks";
import { workspaceSlots } from "../../workspace/slots";
import { AuditEntry } from "./AuditEntry";
import { AuditScreen, useAuditActive } from "./AuditScreen";
import { useAuditStore } from "./auditStore";

export const auditScreen: RootScreens["audit"] = { Screen: AuditScreen, useActive: useAuditActive };

workspaceSlots.homeBelowIdea = AuditEntry;

if (__NIRAB_TESTING__) registerTestHook("audit", { useAuditStore });
