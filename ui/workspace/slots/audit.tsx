// The repository audit's screen in the root view (its entry under the home view's idea box is the
// audit's own AuditEntry).

import type { RootScreens } from "../../shell/composition";
import { lazyView } from "../../shell/kit";
import { useAuditStore } from "../../operations/audit/auditStore";

// The screen is loaded when an audit begins; whether one is under way is the store's to say.
const AuditScreen = lazyView(() => import("../../operations/audit/AuditScreen").then((m) => m.AuditScreen));
const useAuditActive = () => useAuditStore((state) => state.status !== "idle");

export const auditScreen: RootScreens["audit"] = { Screen: AuditScreen, useActive: useAuditActive };
