// The build store's dossier action. A second click while one is generating starts a fresh run;
// only the newest run's result, for the product still in hand, is applied.

import { paperMade, type BuildStoreHook, type Lang } from "../../pipeline/buildStore";
import { takeDocumentTicket, ticketIsCurrent } from "./lateResult";
import { writeDueDiligence, type DossierFacts } from "./dueDiligence";

export interface DueDiligenceDeps {
  // `costUsd`: what the dossier's agent run reported.
  write(facts: DossierFacts): Promise<{ path: string; markdown: string; costUsd?: number }>;
  now(): number;
}

export const dueDiligenceDeps: DueDiligenceDeps = { write: writeDueDiligence, now: () => Date.now() };

export function installDueDiligenceAction(store: BuildStoreHook, deps: DueDiligenceDeps = dueDiligenceDeps): void {
  const exportDueDiligence = async (lang: Lang): Promise<void> => {
    const ticket = takeDocumentTicket(store, "ddStatus");
    if (!ticket) return;
    const state = store.getState();
    store.setState({ ddStatus: "generating" });
    try {
      const { path, markdown, costUsd = 0 } = await deps.write({
        idea: state.idea,
        spec: state.spec,
        summary: state.summary,
        testStatus: state.testStatus,
        reviewVerdict: state.reviewResult?.verdict ?? null,
        reviewSummary: state.reviewResult?.summary ?? null,
        costUsd: state.costUsd,
        createdAt: deps.now(),
        cwd: ticket.projectDir,
        lang,
      });
      if (!ticketIsCurrent(store, ticket)) return;
      const now = store.getState();
      store.setState({
        ddStatus: "ready",
        ddPath: path,
        ddMarkdown: markdown,
        costUsd: now.costUsd + costUsd,
        workCostUsd: { ...now.workCostUsd, dd: costUsd },
        ...paperMade(now, "dd"),
      });
    } catch (failure) {
      console.warn("[nirab] product dossier failed", failure);
      if (ticketIsCurrent(store, ticket))
        store.setState({ ddStatus: "error", error: failure instanceof Error ? failure.message : String(failure) });
    }
  };
  store.setState({ exportDueDiligence });
}
