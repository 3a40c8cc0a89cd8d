// The investor simulation's block in the Yours tab's investor zone: the lens choice, one lens's
// run and its result line, the four-lens panel with its progress, and the loop's cost line. Every
// run button goes through the soft cost cap: at or over the cap the first press only asks. A run
// under way offers Stop, which puts it back to where it can be run again.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { errorText } from "../../agent/errors";
import { agentTimeoutError } from "../../agent/runTypes";
import { useBuildStore, type BuildState, type Lang } from "../../pipeline/buildStore";
import { stopDocument, useDocumentTimeouts } from "../documents/lateResult";
import { simPersonas } from "../../prompts/simPrompt";
import { Chip, PrimaryButton, SecondaryButton } from "../../shell/kit";
import { toneClass, Working } from "../../shell/kit/parts";
import { SimCostLine } from "./SimResultBody";
import { simPanelOf, simPersonaOf, simResultOf } from "./simActions";
import { isOverSimCap, simCapPress } from "./simulation";

function zoneView(state: BuildState) {
  return {
    simStatus: state.simStatus,
    panelStatus: state.simPanelStatus,
    panelDone: state.simPanelDone,
    persona: simPersonaOf(state),
    findings: simResultOf(state)?.findings.length ?? null,
    lenses: simPanelOf(state)?.length ?? null,
    loopCostUsd: state.simLoopCostUsd,
    outdated: state.outdatedPapers.includes("sim"),
  };
}

export type SimPanelName = "investorSim" | "investorPanel";

// `onOpen` opens the simulation's viewer or its panel view on the screen that shows the zone.
export function SimZone({ lang, onOpen }: { lang: Lang; onOpen(panel: SimPanelName): void }) {
  const { t } = useTranslation();
  const view = useBuildStore(useShallow(zoneView));
  const timedOut = useDocumentTimeouts(useShallow((timeouts) => ({ single: timeouts.simStatus === true, panel: timeouts.simPanelStatus === true })));
  const [armed, setArmed] = useState(false);
  const singleRuns = view.simStatus === "generating";
  const panelRuns = view.panelStatus === "generating";
  const armedLabel = armed && isOverSimCap(view.loopCostUsd);

  const press = (run: () => Promise<void> | undefined) => {
    const next = simCapPress(useBuildStore.getState().simLoopCostUsd, armed);
    setArmed(next.armed);
    if (next.run) void run();
  };
  const runOne = () => press(() => useBuildStore.getState().runInvestorSimulation?.(lang));
  const runPanel = () => press(() => useBuildStore.getState().runInvestorPanel?.(lang));

  const runButton = (label: string) => (
    <SecondaryButton data-action="sim-run" className="self-start" disabled={panelRuns} onClick={runOne}>
      {t(label)}
    </SecondaryButton>
  );

  const stopButton = (action: string, field: "simStatus" | "simPanelStatus") => (
    <SecondaryButton data-action={action} onClick={() => stopDocument(useBuildStore, field)}>
      {t("build.building.stop")}
    </SecondaryButton>
  );

  const single =
    view.simStatus === "generating" ? (
      <div className="flex flex-wrap items-center gap-(--spacing-md)">
        <Working className="text-sm">{t("investorSim.generating")}</Working>
        {stopButton("sim-stop", "simStatus")}
      </div>
    ) : view.simStatus === "ready" && view.findings !== null ? (
      <div className="flex flex-wrap items-center gap-(--spacing-md)">
        <p data-sim-ready="" className={`text-sm ${toneClass("positive")}`}>
          {t("investorSim.ready", { n: view.findings })}
        </p>
        <PrimaryButton data-action="sim-open" onClick={() => onOpen("investorSim")}>
          {t("investorSim.open")}
        </PrimaryButton>
        <SecondaryButton data-action="sim-refresh" disabled={panelRuns} onClick={runOne}>
          {t(armedLabel ? "investorSim.runAnyway" : "investorSim.refresh")}
        </SecondaryButton>
      </div>
    ) : view.simStatus === "error" ? (
      <div className="flex flex-col items-start gap-(--spacing-sm)">
        <p role="alert" data-sim-error="" className={`text-sm ${toneClass("danger")}`}>
          {timedOut.single ? errorText(agentTimeoutError, lang) : t("investorSim.error")}
        </p>
        {runButton("investorSim.create")}
      </div>
    ) : (
      runButton(armedLabel ? "investorSim.runAnyway" : "investorSim.create")
    );

  const panel =
    view.panelStatus === "generating" ? (
      <div className="flex flex-wrap items-center gap-(--spacing-md)">
        <Working className="text-sm">{t("investorSim.panelProgress", { done: view.panelDone, total: simPersonas.length })}</Working>
        {stopButton("sim-panel-stop", "simPanelStatus")}
      </div>
    ) : view.panelStatus === "ready" && view.lenses !== null ? (
      <div className="flex flex-wrap items-center gap-(--spacing-md)">
        <p data-sim-panel-ready="" className={`text-sm ${toneClass("positive")}`}>
          {t("investorSim.panelReady", { n: view.lenses })}
        </p>
        <PrimaryButton data-action="sim-panel-open" onClick={() => onOpen("investorPanel")}>
          {t("investorSim.panelOpen")}
        </PrimaryButton>
        <SecondaryButton data-action="sim-panel-refresh" disabled={singleRuns} onClick={runPanel}>
          {t(armedLabel ? "investorSim.runAnyway" : "investorSim.refresh")}
        </SecondaryButton>
      </div>
    ) : view.panelStatus === "error" && timedOut.panel ? (
      <div className="flex flex-col items-start gap-(--spacing-sm)">
        <p role="alert" data-sim-panel-error="" className={`text-sm ${toneClass("danger")}`}>
          {errorText(agentTimeoutError, lang)}
        </p>
        <SecondaryButton data-action="sim-panel-run" disabled={singleRuns} onClick={runPanel}>
          {t(armedLabel ? "investorSim.runAnyway" : "investorSim.panelRun")}
        </SecondaryButton>
      </div>
    ) : (
      <SecondaryButton data-action="sim-panel-run" className="self-start" disabled={singleRuns} onClick={runPanel}>
        {t(view.panelStatus === "error" ? "investorSim.error" : armedLabel ? "investorSim.runAnyway" : "investorSim.panelRun")}
      </SecondaryButton>
    );

  return (
    <div data-sim-zone="" data-sim-status={view.simStatus} data-sim-panel-status={view.panelStatus} className="flex flex-col gap-(--spacing-sm)">
      <h3 className="text-sm font-medium text-text-primary">{t("investorSim.zoneTitle")}</h3>
      <p className="text-sm leading-relaxed text-text-muted">{t("investorSim.zoneHint")}</p>
      {singleRuns ? null : (
        <div role="group" aria-label={t("investorSim.personaLabel")} className="flex flex-col gap-(--spacing-xs)">
          <span className="text-xs text-text-muted">{t("investorSim.personaLabel")}</span>
          <div className="flex flex-wrap gap-(--spacing-xs)">
            {simPersonas.map((persona) => (
              <Chip
                key={persona}
                data-sim-persona={persona}
                active={view.persona === persona}
                onClick={() => useBuildStore.getState().setSimPersona?.(persona)}
              >
                {t(`investorSim.persona.${persona}`)}
              </Chip>
            ))}
          </div>
        </div>
      )}
      {single}
      {panel}
      {view.outdated && (view.simStatus === "ready" || view.panelStatus === "ready") ? (
        <p data-sim-outdated="" className={`text-sm ${toneClass("warn")}`}>
          {t("build.papers.simOutdated")}
        </p>
      ) : null}
      {singleRuns || panelRuns ? null : <SimCostLine loopCostUsd={view.loopCostUsd} armed={armed} />}
    </div>
  );
}
