// The Grow tab's content, loaded when the tab is first shown.

import { lazyView } from "../../shell/kit";

export const GrowTab = lazyView(() => import("../grow/GrowTab").then((m) => m.GrowTab));
