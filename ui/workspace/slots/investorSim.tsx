// The investor simulation's two dialogs as the workspace's modal panels (the zone block sits in
// the founder network's investor zone).

import { useShallow } from "zustand/react/shallow";

import { useBuildStore, type BuildState } from "../../pipeline/buildStore";
import { lazyView } from "../../shell/kit";
import type { ModalPanelProps } from "./slots";
import { stopDocument } from "../../operations/documents/lateResult";
import { simHistoryOf, simPanelOf, simPersonaOf, simResultOf } from "../../operations/investorSim/simActions";

const InvestorSimPanel = lazyView(() => import("../../operations/investorSim/InvestorSimPanel").then((m) => m.InvestorSimPanel), "overlay");
const InvestorPanelView = lazyView(() => import("../../operations/investorSim/InvestorPanelView").then((m) => m.InvestorPanelView), "overlay");

function viewerState(state: BuildState) {
  return {
    result: simResultOf(state),
    simStatus: state.simStatus,
    persona: simPersonaOf(state),
    history: simHistoryOf(state),
    loopCostUsd: state.simLoopCostUsd,
    outdated: state.outdatedPapers.includes("sim"),
  };
}

export function SimulationModal({ projectDir, lang, onClose }: ModalPanelProps) {
  const view = useBuildStore(useShallow(viewerState));
  const store = () => useBuildStore.getState();
  return (
    <InvestorSimPanel
      {...view}
      projectDir={projectDir}
      lang={lang}
      onRerun={() => store().runInvestorSimulation?.(lang)}
      onFix={async (finding) => {
        await store().fixSimFinding?.(finding, lang);
      }}
      onStop={() => stopDocument(useBuildStore, "simStatus")}
      onClose={onClose}
    />
  );
}

export function PanelModal({ projectDir, lang, onClose }: ModalPanelProps) {
  const results = useBuildStore(simPanelOf);
  if (!results) return null;
  return <InvestorPanelView results={results} projectDir={projectDir} lang={lang} onClose={onClose} />;
}
