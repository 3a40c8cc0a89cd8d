// The investor simulation joined to the application: its actions on the build store and its two
// dialogs as the workspace's modal panels (the zone block sits in the founder network's investor
// zone).

import { useShallow } from "zustand/react/shallow";

import { useBuildStore, type BuildState } from "../../agent/buildStore";
import { lazyView } from "../../shell/kit";
import { workspaceSlots, type ModalPanelProps } from "../../workspace/slots";
import { installSimActions, simHistoryOf, simPanelOf, simPersonaOf, simResultOf } from "./simActions";

installSimActions(useBuildStore);

const InvestorSimPanel = lazyView(() => import("./InvestorSimPanel").then((m) => m.InvestorSimPanel), "overlay");
const InvestorPanelView = lazyView(() => import("./InvestorPanelView").then((m) => m.InvestorPanelView), "overlay");

function viewerState(state: BuildState) {
  return {
    result: simResultOf(state),
    simStatus: state.simStatus,
    persona: simPersonaOf(state),
    history: simHistoryOf(state),
    loopCostUsd: state.simLoopCostUsd,
  };
}

function SimulationModal({ projectDir, lang, onClose }: ModalPanelProps) {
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
      onClose={onClose}
    />
  );
}

function PanelModal({ projectDir, lang, onClose }: ModalPanelProps) {
  const results = useBuildStore(simPanelOf);
  if (!results) return null;
  return <InvestorPanelView results={results} projectDir={projectDir} lang={lang} onClose={onClose} />;
}

workspaceSlots.modalPanels.investorSim = SimulationModal;
workspaceSlots.modalPanels.investorPanel = PanelModal;
