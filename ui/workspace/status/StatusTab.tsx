// The Status tab: what tells the founder whether the live product is healthy — the checkup, the
// product-health panel and the way into the product's admin panel.

import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useAuthStore } from "../../account/authStore";
import { useBuildStore } from "../../pipeline/buildStore";
import { useProjectsStore } from "../../projects/projectsStore";
import { createAdminLink } from "../../pipeline/backendService";
import { PrimaryButton } from "../../shell/kit";
import { openUrl } from "../../shell/services";
import { Card } from "../../shell/kit/parts";
import { useScreen, useScreenStore } from "../screenState";
import { workspaceSlots } from "../slots/slots";
import type { Lang } from "../../shell/text";
import { liveAddress } from "../useWebEdit";
import { openAdminPanel } from "./adminLink";
import { useScreenCheckup, useScreenProductErrors } from "./checkupContext";
import { CheckupView } from "../../operations/checkup/CheckupView";

function AdminCard({ clientId, lang }: { clientId: string; lang: Lang }) {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const { adminOpening, adminError } = useScreen(useShallow((state) => ({ adminOpening: state.adminOpening, adminError: state.adminError })));
  const open = () =>
    void openAdminPanel(clientId, { previewUrl: useBuildStore.getState().previewUrl, liveUrl: liveAddress() }, lang, {
      createAdminLink,
      openUrl,
      setOpening: (adminOpening) => screen.getState().set({ adminOpening }),
      setError: (adminError) => screen.getState().set({ adminError }),
      needRunText: t("build.admin.needRun"),
      failedText: t("build.admin.failed"),
    });
  return (
    <Card data-admin-card="" className="flex flex-col gap-(--spacing-sm)">
      <p className="text-sm leading-relaxed text-text-secondary">{t("build.admin.prompt")}</p>
      <PrimaryButton data-action="open-admin" className="self-start" disabled={adminOpening} onClick={open}>
        {t(adminOpening ? "build.admin.opening" : "build.admin.open")}
      </PrimaryButton>
      <p className="text-xs text-text-muted">{t("build.admin.hint")}</p>
      {adminError ? (
        <p data-admin-error="" role="alert" className="text-sm text-danger">
          {adminError}
        </p>
      ) : null}
    </Card>
  );
}

export function StatusTabContent({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const checkup = useScreenCheckup();
  const productErrors = useScreenProductErrors();
  const s = useBuildStore(
    useShallow((state) => ({ id: state.currentProjectId, hasBackend: state.hasBackend, isAdmin: state.isAdmin, deployUrl: state.deployUrl })),
  );
  const signedIn = useAuthStore((state) => !!state.nirabToken);
  const savedLive = useProjectsStore((state) => state.projects.find((project) => project.id === s.id)?.deployUrl ?? null);
  const live = s.deployUrl ?? savedLive;
  const Observability = workspaceSlots.observabilityPanel;
  return (
    <>
      {live && s.id && signedIn ? (
        <Card data-checkup-card="" className="flex flex-col gap-(--spacing-md)">
          <h3 className="text-sm font-medium text-text-primary">{t("build.checkup.title")}</h3>
          <CheckupView checkup={checkup} productErrors={productErrors} />
        </Card>
      ) : null}
      {Observability && s.hasBackend && s.id ? <Observability clientId={s.id} lang={lang} /> : null}
      {s.isAdmin && s.id ? <AdminCard clientId={s.id} lang={lang} /> : null}
    </>
  );
}
