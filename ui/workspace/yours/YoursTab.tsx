// The Yours tab: the product's source code (its folder, a zip, a push to GitHub) and its data,
// then the investor zone and the founder documents that their own areas put here.

import type { ComponentType, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useAuthStore } from "../../account/authStore";
import { classifyError } from "../../agent/errors";
import { useBuildStore } from "../../pipeline/buildStore";
import { sourceZipName } from "../../operations/exports/sourceZip";
import { openPath, SecondaryButton } from "../../shell/kit";
import { TextButton, toneClass } from "../../shell/kit/parts";
import { useScreen, useScreenStore } from "../screenState";
import { workspaceSlots, type TabContentProps } from "../slots/slots";
import { dataExportLines } from "./exportStates";
import { worksText } from "./runningWorks";
import { downloadData, downloadSource } from "./yoursActions";

function Section({ title, hint, children, ...rest }: { title: string; hint: string; children: ReactNode } & Record<`data-${string}`, string>) {
  return (
    <div className="flex flex-col gap-(--spacing-sm)" {...rest}>
      <h3 className="text-sm font-medium text-text-primary">{title}</h3>
      <p className="text-sm leading-relaxed text-text-muted">{hint}</p>
      {children}
    </div>
  );
}

function SourceSection({ clientId, projectDir }: { clientId: string | null; projectDir: string }) {
  const { t, i18n } = useTranslation();
  const screen = useScreenStore();
  const { zip, refusal } = useScreen(useShallow((state) => ({ zip: state.sourceZip, refusal: state.sourceZipRefusal })));
  const viewSource = () =>
    void openPath(projectDir).catch(() => screen.getState().set({ productFilesPathShown: true }));
  return (
    <Section data-source-section="" title={t("build.source.title")} hint={t("build.source.hint")}>
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <SecondaryButton data-action="view-source" onClick={viewSource}>
          {t("build.source.view")}
        </SecondaryButton>
        <SecondaryButton data-action="download-source" disabled={zip === "zipping"} onClick={() => void downloadSource(screen, clientId, projectDir)}>
          {t(zip === "zipping" ? "build.source.downloading" : "build.source.download")}
        </SecondaryButton>
        {workspaceSlots.modalPanels.github ? (
          <SecondaryButton data-action="push-github" onClick={() => screen.getState().set({ openPanel: "github" })}>
            {t("build.source.github")}
          </SecondaryButton>
        ) : null}
      </div>
      {zip === "done" || zip === "saved" || zip === "error" ? (
        <p data-source-zip={zip} role="status" className={`text-sm ${toneClass(zip === "error" ? "danger" : "positive")}`}>
          {zip === "done"
            ? t("build.source.downloaded")
            : zip === "saved"
              ? t("build.source.saved", { file: sourceZipName(projectDir) })
              : refusal
                ? classifyError(refusal, i18n.language).message
                : t("build.source.error")}
        </p>
      ) : null}
    </Section>
  );
}

function DataSection({ clientId, projectDir }: { clientId: string; projectDir: string }) {
  const { t, i18n } = useTranslation();
  const screen = useScreenStore();
  const { state, file, works } = useScreen(useShallow((s) => ({ state: s.dataExport, file: s.exportedFile, works: s.dataExportWorks })));
  const line = dataExportLines[state];
  return (
    <Section data-data-section="" title={t("build.source.dataTitle")} hint={t("build.source.dataHint")}>
      <SecondaryButton
        data-action="download-data"
        className="self-start"
        disabled={state === "working"}
        onClick={() => void downloadData(screen, clientId, projectDir)}
      >
        {t(state === "working" ? "build.source.dataDownloading" : "build.source.dataDownload")}
      </SecondaryButton>
      {line ? (
        <p data-data-export={state} role="status" className={`text-sm wrap-anywhere ${toneClass(line.tone)}`}>
          {t(line.key, { file: file ?? "", works: worksText(works, t, i18n.language) })}
        </p>
      ) : null}
    </Section>
  );
}

// The investor zone's toggle and hint, always shown; what the zone holds only once it is opened.
function InvestorZoneSection({ lang, Zone }: TabContentProps & { Zone: ComponentType<TabContentProps> }) {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const open = useScreen((state) => state.investorZoneOpen);
  return (
    <div data-investor-zone={open ? "open" : "closed"} className="flex flex-col gap-(--spacing-md)">
      <div className="flex flex-col gap-(--spacing-xs)">
        <TextButton
          data-action="toggle-investor-zone"
          aria-expanded={open}
          className="self-start font-medium"
          onClick={() => screen.getState().set({ investorZoneOpen: !open })}
        >
          {open ? "▼" : "▶"} {t("build.done.zoneInvestor")}
        </TextButton>
        <p className="text-sm leading-relaxed text-text-muted">{t("build.done.zoneInvestorHint")}</p>
      </div>
      {open ? <Zone lang={lang} /> : null}
    </div>
  );
}

export function YoursTabContent({ lang }: TabContentProps) {
  const { projectDir, clientId } = useBuildStore(useShallow((s) => ({ projectDir: s.projectDir, clientId: s.currentProjectId })));
  const hasToken = useAuthStore((s) => !!s.nirabToken);
  const InvestorZone = workspaceSlots.yoursInvestorZone;
  const Documents = workspaceSlots.yoursDocuments;
  return (
    <div className="flex flex-col gap-(--spacing-xl)">
      {projectDir ? <SourceSection clientId={clientId} projectDir={projectDir} /> : null}
      {projectDir && hasToken && clientId ? <DataSection clientId={clientId} projectDir={projectDir} /> : null}
      {InvestorZone ? <InvestorZoneSection lang={lang} Zone={InvestorZone} /> : null}
      {Documents ? <Documents lang={lang} /> : null}
    </div>
  );
}
