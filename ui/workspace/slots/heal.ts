// Self-heal in the workspace: the product-health panel of the Status tab, loaded when first
// shown.

import { lazyView } from "../../shell/kit";

export const ObservabilityPanel = lazyView(() => import("../../operations/heal/ObservabilityPanel").then((m) => m.ObservabilityPanel));
