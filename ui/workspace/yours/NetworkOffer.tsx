// The offer to take a proven product to the founder network, shown under the tab panel whatever
// tab is open: with the network on, tests that really pass and a clean review. Its buttons open
// the public profile and talent panels, each only once its area has put the panel in place.

import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useAuthStore } from "../../account/authStore";
import { useBuildStore } from "../../pipeline/buildStore";
import { testsPassReally } from "../../agent/testCensus";
import { PrimaryButton, SecondaryButton } from "../../shell/kit";
import { Card } from "../../shell/kit/parts";
import { useScreen, useScreenStore } from "../screenState";
import { workspaceSlots } from "../slots/slots";

export function NetworkOffer() {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const ecosystem = useAuthStore((s) => s.ecosystem);
  const s = useBuildStore(
    useShallow((state) => ({
      id: state.currentProjectId,
      proven: testsPassReally(state.testStatus, state.regressionSignal) && state.reviewResult?.verdict === "clean",
    })),
  );
  const dismissed = useScreen((state) => (s.id ? state.networkDismissed.includes(s.id) : false));
  if (!ecosystem || !s.proven || !s.id || dismissed) return null;
  const id = s.id;
  const dismiss = () => screen.getState().set({ networkDismissed: [...screen.getState().networkDismissed, id] });
  const { publicProfile, talent } = workspaceSlots.modalPanels;
  return (
    <Card data-network-offer="" className="relative flex flex-col gap-(--spacing-sm) pr-(--spacing-2xl)">
      <button
        type="button"
        data-action="network-dismiss"
        aria-label={t("build.network.ctaDismiss")}
        onClick={dismiss}
        className="absolute top-(--spacing-sm) right-(--spacing-sm) inline-flex size-8 items-center justify-center rounded-md text-text-muted hover:bg-bg-overlay hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent"
      >
        ✕
      </button>
      <h3 className="text-base font-medium text-text-primary">{t("build.network.ctaTitle")}</h3>
      <p className="text-sm leading-relaxed text-text-secondary">{t("build.network.ctaHint")}</p>
      {publicProfile || talent ? (
        <div className="flex flex-wrap gap-(--spacing-sm)">
          {publicProfile ? (
            <PrimaryButton data-action="network-profile" onClick={() => screen.getState().set({ openPanel: "publicProfile" })}>
              {t("build.network.ctaPublish")}
            </PrimaryButton>
          ) : null}
          {talent ? (
            <SecondaryButton data-action="network-talent" onClick={() => screen.getState().set({ openPanel: "talent" })}>
              {t("build.network.ctaTalent")}
            </SecondaryButton>
          ) : null}
        </div>
      ) : null}
    </Card>
  );
}
