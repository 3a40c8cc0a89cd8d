// The root view. No router: the screen follows the state of a few stores.
//   usage-policy gate alone, until the current policy is accepted;
//   else the audit screen alone, while an audit is under way;
//   else the workspace with the account panel, the discover entry, the sync indicator and, when
//   the service enables it and it is open, the discover panel;
// all inside one frame: the account row on top, the screen in the one scrolling region, the update
// banner, the notice of changes that could not be saved, the notice of a restarted view, and the
// version line and the preferences bar in a row of their own at the foot. Nothing of the frame
// floats over a screen, so no control is ever covered at any type or window size; and the account
// control comes first in the Tab order, where it stands. Over the frame, when open, the support dialog.

import { useLayoutEffect, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useCloudSyncDebounce } from "./appHooks/cloudSyncDebounce";
import { useSelfHealPoller } from "./appHooks/selfHealPoller";
import { useStatusNotifications } from "./appHooks/statusNotifications";
import type { AppHookSources, RootScreens } from "./composition";
import { firstScreenLaidOut } from "./firstScreen";
import { useUiStore } from "./kit/uiStore";
import { SaveNotice } from "./persistence/SaveNotice";
import { VersionLabel } from "./kit/VersionLabel";
import { PreferencesBar } from "./preferences/PreferencesBar";
import { PreferencesProvider } from "./preferences/PreferencesProvider";
import { CrashProbe } from "./testHooks";
import { UpdateBanner } from "./update/UpdateBanner";
import { ViewRestartNotice } from "./ViewRestartNotice";

export const rootRenderedMark = "nirab:root-rendered";

const alwaysTrue = () => true;
const alwaysFalse = () => false;

// Where a screen of another area has not been wired in yet: an empty region with its name, so
// the layout and the tests can see where it goes.
function Slot({ name, screen: Screen, region = false }: { name: string; screen: ComponentType | null | undefined; region?: boolean }) {
  if (Screen) return <Screen />;
  return region ? (
    <main data-slot={name} data-empty="" className="min-h-full" />
  ) : (
    <div data-slot={name} data-empty="" hidden />
  );
}

export function RootView({ screens, hooks }: { screens: RootScreens; hooks: AppHookSources }) {
  useCloudSyncDebounce(hooks.cloudSync);
  useSelfHealPoller(hooks.selfHeal);
  useStatusNotifications(hooks.statusNotifications);

  const policyAccepted = (screens.policyGate?.useAccepted ?? alwaysTrue)();
  const auditActive = (screens.audit?.useActive ?? alwaysFalse)();
  const ecosystem = (screens.discoverPanel?.useEcosystem ?? alwaysFalse)();
  const { discoverOpen, supportOpen, supportSeen, supportAnchor, closeSupport } = useUiStore(
    useShallow(({ discoverOpen, supportOpen, supportSeen, supportAnchor, closeSupport }) => ({
      discoverOpen,
      supportOpen,
      supportSeen,
      supportAnchor,
      closeSupport,
    })),
  );

  useLayoutEffect(() => {
    if (performance.getEntriesByName(rootRenderedMark).length === 0) performance.mark(rootRenderedMark);
    firstScreenLaidOut();
  }, []);

  let screen;
  let accountRow = null;
  if (!policyAccepted) {
    screen = <Slot name="policy-gate" screen={screens.policyGate?.Screen} region />;
  } else if (auditActive) {
    screen = <Slot name="audit" screen={screens.audit?.Screen} region />;
  } else {
    // Three columns: the account control at the left, the discover entry at the top centre and
    // the sync indicator at the right; the outer two share the room left, so the centre stays
    // centred whatever their widths at the type size.
    accountRow = (
      <div data-frame-top="" className="grid grid-cols-[1fr_auto_1fr] items-start gap-(--spacing-sm) px-(--spacing-md) pt-(--spacing-md) pb-(--spacing-xs) print:hidden">
        <div className="flex min-w-0 justify-start">
          <Slot name="account-panel" screen={screens.accountPanel} />
        </div>
        <div className="flex justify-center">
          <Slot name="discover-entry" screen={screens.discoverNavButton} />
        </div>
        <div className="flex min-w-0 justify-end">
          <Slot name="sync-indicator" screen={screens.syncStatusDot} />
        </div>
      </div>
    );
    screen = (
      <>
        <Slot name="workspace" screen={screens.workspace} region />
        {ecosystem && discoverOpen ? <Slot name="discover-panel" screen={screens.discoverPanel?.Panel} /> : null}
      </>
    );
  }

  const SupportDialog = screens.supportDialog;
  return (
    <PreferencesProvider>
      <div data-app-frame="" className="flex h-screen flex-col print:block print:h-auto">
        {accountRow}
        <div data-scroll-root="" className="relative min-h-0 flex-1 overflow-y-auto print:overflow-visible">
          {screen}
        </div>
        <UpdateBanner />
        <SaveNotice />
        <ViewRestartNotice />
        <FrameFoot />
      </div>
      {supportOpen ? (
        SupportDialog ? (
          <SupportDialog seenMessage={supportSeen} pageAnchor={supportAnchor} onClose={closeSupport} />
        ) : (
          <Slot name="support-dialog" screen={null} />
        )
      ) : null}
      {__NIRAB_TESTING__ ? <CrashProbe /> : null}
    </PreferencesProvider>
  );
}

// The foot row of every screen: what this build is, and the preferences.
function FrameFoot() {
  const { t } = useTranslation();
  return (
    <div
      data-frame-foot=""
      className="flex flex-wrap items-center justify-between gap-(--spacing-sm) border-t border-border-subtle bg-bg-canvas px-(--spacing-md) py-(--spacing-xs) print:hidden"
    >
      <p data-version-line="" className="text-xs text-text-muted">
        {t("footer.phase")}
        <VersionLabel />
      </p>
      <PreferencesBar />
    </div>
  );
}
