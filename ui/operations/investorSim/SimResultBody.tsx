// What both simulation dialogs show of one lens: the readiness frame, the cruxes and the findings
// grouped by severity; the single-lens viewer adds a fix control to each finding. A finding is
// known by its place in the result: the agent names the ids, and two may share one. Also the paper
// buttons (copy, PDF, print) the two dialogs share, and the cost line under their run buttons.

import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

import type { Lang } from "../../pipeline/buildStore";
import { RichText, SecondaryButton } from "../../shell/kit";
import { toneClass, type Tone } from "../../shell/kit/parts";
import { PdfFailure, useCopy, usePdfExport } from "../documents/DocumentViewer";
import { simCostLine } from "./simulation";
import { simSeverities, type SimFinding, type SimResult, type SimSeverity } from "../../prompts/simResult";

const severityTone: Record<SimSeverity, Tone> = { red_flag: "danger", weak: "warn", question: "accent" };

export function SimResultBody({ result, fixControl }: { result: SimResult; fixControl?: (finding: SimFinding, place: number) => ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-(--spacing-lg)">
      {result.readinessNote ? (
        <section data-sim-readiness="" className="flex flex-col gap-(--spacing-xs)">
          <h3 className="text-sm font-medium text-text-primary">{t("investorSim.readinessTitle")}</h3>
          <p className="text-sm leading-relaxed whitespace-pre-line text-text-secondary">{result.readinessNote}</p>
        </section>
      ) : null}
      {result.cruxes.length > 0 ? (
        <section data-sim-cruxes="" className="flex flex-col gap-(--spacing-xs)">
          <h3 className="text-sm font-medium text-text-primary">{t("investorSim.cruxesTitle")}</h3>
          <ul className="flex flex-col gap-(--spacing-xs)">
            {result.cruxes.map((crux, index) => (
              <li key={index} className="flex gap-(--spacing-sm) text-sm leading-relaxed text-text-secondary">
                <span aria-hidden className={toneClass("accent")}>
                  ◆
                </span>
                <span>{crux}</span>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <section data-sim-findings="" className="flex flex-col gap-(--spacing-md)">
        <h3 className="text-sm font-medium text-text-primary">{t("investorSim.findingsTitle")}</h3>
        {simSeverities.map((severity) => {
          const group = result.findings.flatMap((finding, place) => (finding.severity === severity ? [{ finding, place }] : []));
          if (group.length === 0) return null;
          return (
            <div key={severity} data-sim-severity={severity} className="flex flex-col gap-(--spacing-sm)">
              <h4 className={`text-xs font-semibold tracking-wide uppercase ${toneClass(severityTone[severity])}`}>
                {t(`investorSim.sev.${severity}`)} ({group.length})
              </h4>
              {group.map(({ finding, place }) => (
                <article
                  key={place}
                  data-sim-finding={finding.id}
                  className="flex flex-col gap-(--spacing-xs) rounded-md border border-border-subtle bg-bg-raised p-(--spacing-md)"
                >
                  <div className="flex flex-wrap items-baseline gap-(--spacing-sm)">
                    <span className="rounded-sm border border-border-default px-(--spacing-xs) text-xs text-text-muted">
                      {t(`investorSim.area.${finding.area}`)}
                    </span>
                    <span className="text-sm font-medium text-text-primary">{finding.title}</span>
                  </div>
                  <p className="text-sm leading-relaxed text-text-secondary">{finding.detail}</p>
                  {finding.whatAVCAsks ? (
                    <p className="text-sm leading-relaxed text-text-muted italic">
                      {t("investorSim.whatAVCAsks")}: {finding.whatAVCAsks}
                    </p>
                  ) : null}
                  {fixControl ? fixControl(finding, place) : null}
                </article>
              ))}
            </div>
          );
        })}
      </section>
    </div>
  );
}

// Copy, PDF (with a product folder) and print of one paper, and the PDF's failure line. The paper
// itself is drawn only for the printer: the dialog shows the same content as its own view.
export function SimPaperButtons({ markdown, projectDir, lang, baseName }: { markdown: string; projectDir: string | null; lang: Lang; baseName: string }) {
  const { t } = useTranslation();
  const { pdf, detail, run } = usePdfExport(projectDir, markdown, lang, baseName);
  const { copied, copy } = useCopy(markdown);
  return (
    <div className="flex flex-col items-end gap-(--spacing-xs)">
      <div className="flex flex-wrap justify-end gap-(--spacing-sm)">
        <SecondaryButton data-action="sim-copy" onClick={() => void copy()}>
          {t(copied ? "investorSim.copied" : "investorSim.copy")}
        </SecondaryButton>
        {projectDir ? (
          <SecondaryButton data-action="sim-pdf" disabled={pdf === "working"} onClick={() => void run()}>
            {t(pdf === "working" ? "investorSim.pdfWorking" : "investorSim.pdfDownload")}
          </SecondaryButton>
        ) : null}
        <SecondaryButton data-action="sim-print" onClick={() => window.print()}>
          {t("investorSim.print")}
        </SecondaryButton>
      </div>
      <PdfFailure pdf={pdf} detail={detail} prefix="investorSim" className={toneClass("danger")} />
      <div data-dd-print="" className="hidden print:block">
        <RichText source={markdown} />
      </div>
    </div>
  );
}

export function SimCostLine({ loopCostUsd, armed }: { loopCostUsd: number; armed: boolean }) {
  const { t } = useTranslation();
  const line = simCostLine(loopCostUsd, armed);
  return (
    <p data-sim-cost={armed && line.key === "investorSim.capConfirm" ? "confirm" : "preview"} className={`text-xs ${toneClass(line.warn ? "warn" : "muted")}`}>
      {t(line.key, line.values)}
    </p>
  );
}
