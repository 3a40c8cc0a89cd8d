// The Grow tab joined to the application: the packaging and store-asset actions on the build
// store, the tab's content in the workspace, and what the test build's end-to-end suites drive
// them through: `window.__nirabTest.grow`.

import { useBuildStore } from "../../agent/buildStore";
import { installPackagingActions } from "../../operations/android/packaging";
import { resolveAppId } from "../../operations/android/appId";
import { forgetBrowserForTests } from "../../operations/store/browser";
import { installStoreAssetActions } from "../../operations/store/storeActions";
import { lazyView } from "../../shell/kit";
import { registerTestHook } from "../../shell/testHooks";
import { workspaceSlots } from "../slots";

installPackagingActions(useBuildStore);
installStoreAssetActions(useBuildStore);
workspaceSlots.tabContent.grow = lazyView(() => import("./GrowTab").then((m) => m.GrowTab));

if (__NIRAB_TESTING__) registerTestHook("grow", { useBuildStore, resolveAppId, forgetBrowser: forgetBrowserForTests });
