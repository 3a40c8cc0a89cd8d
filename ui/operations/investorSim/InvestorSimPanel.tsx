// The simulation viewer: one lens's findings with a fix control each, the progress since the
// previous run of the same lens, the re-run under the soft cost cap, and the paper buttons. A fix
// that changed the product clears the result (the change run resets it), so the viewer then asks
// for a new simulation.

import { useState } from "react";
import { useTranslation } from "react-i18next";

import type { GenerationStatus, Lang } from "../../pipeline/buildStore";
import { pdfBaseNames } from "../documents/pdf";
import type { SimPersona } from "../../prompts/simPrompt";
import { Modal, PrimaryButton, SecondaryButton } from "../../shell/kit";
import { Notice, toneClass, Working } from "../../shell/kit/parts";
import { SimCostLine, SimPaperButtons, SimResultBody } from "./SimResultBody";
import { simCapPress, simMarkdown, simProgress } from "./simulation";
import { type SimFinding, type SimHistoryEntry, type SimResult } from "../../prompts/simResult";

export type FixMark = "fixing" | "done";

export interface InvestorSimPanelProps {
  result: SimResult | null;
  simStatus: GenerationStatus;
  // The lens of the run the viewer shows or asks for.
  persona: SimPersona;
  history: readonly SimHistoryEntry[];
  loopCostUsd: number;
  // The result is from before the product's latest change (kept, with a way to run it again).
  outdated?: boolean;
  projectDir: string | null;
  lang: Lang;
  onRerun(): Promise<void> | void;
  onFix(finding: SimFinding): Promise<void>;
  // Stops the run under way; the viewer then closes, back to the zone's run buttons.
  onStop(): void;
  onClose(): void;
}

export function FindingFixButton({
  finding,
  mark,
  busy,
  onFix,
}: {
  finding: SimFinding;
  mark: FixMark | undefined;
  busy: boolean;
  onFix(finding: SimFinding): void;
}) {
  const { t } = useTranslation();
  const [asking, setAsking] = useState(false);
  if (finding.fixable === "manual")
    return (
      <p data-sim-fix="manual" className="text-xs leading-relaxed text-text-muted">
        {t("investorSim.manualNote")}
      </p>
    );
  if (mark === "done")
    return (
      <p data-sim-fix="done" className={`text-sm ${toneClass("positive")}`}>
        {t("investorSim.fixDone")}
      </p>
    );
  if (mark === "fixing")
    return (
      <SecondaryButton data-sim-fix="fixing" className="self-start" disabled>
        {t("investorSim.fixing")}
      </SecondaryButton>
    );
  if (asking)
    return (
      <div data-sim-fix="approve" className="flex flex-col gap-(--spacing-sm) rounded-md border border-warn p-(--spacing-sm)">
        <p className="text-sm leading-relaxed text-text-secondary">{t("investorSim.approveProductChange")}</p>
        <div className="flex flex-wrap gap-(--spacing-sm)">
          <PrimaryButton
            data-action="sim-fix-approve"
            disabled={busy}
            onClick={() => {
              setAsking(false);
              onFix(finding);
            }}
          >
            {t("investorSim.approve")}
          </PrimaryButton>
          <SecondaryButton data-action="sim-fix-cancel" onClick={() => setAsking(false)}>
            {t("investorSim.cancel")}
          </SecondaryButton>
        </div>
      </div>
    );
  return (
    <SecondaryButton
      data-action={`sim-fix-${finding.fixable}`}
      className="self-start"
      disabled={busy}
      onClick={() => (finding.fixable === "product_iterate" ? setAsking(true) : onFix(finding))}
    >
      {t(`investorSim.fix.${finding.fixable}`)}
    </SecondaryButton>
  );
}

function ProgressRows({ result, history }: { result: SimResult; history: readonly SimHistoryEntry[] }) {
  const { t } = useTranslation();
  const rows = simProgress(result, history);
  if (!rows) return null;
  return (
    <section data-sim-progress="" className="flex flex-col gap-(--spacing-xs)">
      <h3 className="text-sm font-medium text-text-primary">{t("investorSim.progressTitle")}</h3>
      <ul className="flex flex-col gap-(--spacing-xs)">
        {rows.map((row) => (
          <li key={row.key} data-sim-progress-row={row.key} className="flex items-baseline gap-(--spacing-sm) text-sm text-text-secondary">
            <span className="min-w-[10rem]">{t(row.key === "cruxes" ? "investorSim.cruxShort" : `investorSim.sev.${row.key}`)}</span>
            <span>
              {row.before} → {row.after}
            </span>
            <span className={toneClass(row.delta < 0 ? "positive" : row.delta > 0 ? "warn" : "muted")}>
              ({row.delta > 0 ? `+${row.delta}` : row.delta})
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function InvestorSimPanel({
  result,
  simStatus,
  persona,
  history,
  loopCostUsd,
  outdated = false,
  projectDir,
  lang,
  onRerun,
  onFix,
  onStop,
  onClose,
}: InvestorSimPanelProps) {
  const { t } = useTranslation();
  // By the finding's place in the result.
  const [marks, setMarks] = useState<Record<number, FixMark>>({});
  const [applied, setApplied] = useState(false);
  const [armed, setArmed] = useState(false);
  const generating = simStatus === "generating";
  const fixing = Object.values(marks).includes("fixing");
  const busy = generating || fixing;
  const title = t("investorSim.viewTitle");

  const rerun = () => {
    if (busy) return;
    const press = simCapPress(loopCostUsd, armed);
    setArmed(press.armed);
    if (!press.run) return;
    setMarks({});
    setApplied(false);
    void onRerun();
  };

  const fix = async (finding: SimFinding, place: number) => {
    if (busy) return;
    setMarks((current) => ({ ...current, [place]: "fixing" }));
    try {
      await onFix(finding);
      setMarks((current) => ({ ...current, [place]: "done" }));
      setApplied(true);
    } catch (failure) {
      console.warn("[nirab] investor finding fix failed", failure);
      setMarks(({ [place]: _dropped, ...rest }) => rest);
    }
  };

  const rerunRow = (
    <div className="flex flex-col items-start gap-(--spacing-xs)">
      <SecondaryButton data-action="sim-rerun" disabled={busy} onClick={rerun}>
        {t(armed ? "investorSim.runAnyway" : "investorSim.refresh")}
      </SecondaryButton>
      <SimCostLine loopCostUsd={loopCostUsd} armed={armed} />
    </div>
  );

  return (
    <Modal
      maxWidth="xl"
      ariaLabel={title}
      onClose={onClose}
      title={
        <span className="inline-flex items-center gap-(--spacing-sm)">
          <span aria-hidden className="size-2 rounded-full bg-warn" />
          {title}
        </span>
      }
      footer={
        result && !generating ? (
          <SimPaperButtons markdown={simMarkdown(result, lang)} projectDir={projectDir} lang={lang} baseName={pdfBaseNames.investorSimulation} />
        ) : undefined
      }
    >
      <div data-sim-viewer="" data-sim-status={simStatus} className="flex flex-col gap-(--spacing-lg)">
        <div className="flex flex-col gap-(--spacing-xs)">
          <p className="text-sm text-text-secondary">
            {t("investorSim.lensLabel")}: <span data-sim-lens={result?.persona ?? persona} className="font-medium text-text-primary">{t(`investorSim.persona.${result?.persona ?? persona}`)}</span>
          </p>
          <p className="text-xs leading-relaxed text-text-muted">{t("investorSim.disclaimer")}</p>
        </div>
        {generating ? (
          <div className="flex flex-wrap items-center gap-(--spacing-md)">
            <Working className="text-sm">{t("investorSim.generating")}</Working>
            <SecondaryButton
              data-action="sim-viewer-stop"
              onClick={() => {
                onStop();
                onClose();
              }}
            >
              {t("build.building.stop")}
            </SecondaryButton>
          </div>
        ) : !result ? (
          <div data-sim-stale="" className="flex flex-col gap-(--spacing-sm)">
            <p className="text-sm leading-relaxed text-text-secondary">{t("investorSim.staleAfterFix")}</p>
            {rerunRow}
          </div>
        ) : (
          <>
            {outdated ? (
              <Notice tone="warn" data-sim-stale="" className="flex flex-col gap-(--spacing-sm)">
                <span>{t("build.papers.simOutdated")}</span>
                {rerunRow}
              </Notice>
            ) : applied ? (
              <Notice tone="positive" data-sim-applied="" className="flex flex-col gap-(--spacing-sm)">
                <span>{t("investorSim.appliedFixHint")}</span>
                {rerunRow}
              </Notice>
            ) : null}
            <ProgressRows result={result} history={history} />
            <SimResultBody
              result={result}
              fixControl={(finding, place) => <FindingFixButton finding={finding} mark={marks[place]} busy={busy} onFix={(f) => void fix(f, place)} />}
            />
          </>
        )}
      </div>
    </Modal>
  );
}
