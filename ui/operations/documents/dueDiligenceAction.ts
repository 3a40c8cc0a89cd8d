// The build store's dossier action. A second click while one is generating starts a fresh run;
// only the newest run's result, for the product still in hand, is applied. A dossier stopped by
// the founder (or with the package it was made for) goes back to "idle".

import { paperMade, type BuildStoreHook, type DocumentRunOptions, type Lang } from "../../pipeline/buildStore";
import { noteDocumentFailure, takeDocumentTicket, ticketIsCurrent } from "./lateResult";
import { writeDueDiligence, type DossierFacts } from "./dueDiligence";

export interface DueDiligenceDeps {
  // `costUsd`: what the dossier's agent run reported.
  write(facts: DossierFacts): Promise<{ path: string; markdown: string; costUsd?: number }>;
  now(): number;
}

export const dueDiligenceDeps: DueDiligenceDeps = { write: writeDueDiligence, now: () => Date.now() };

export function installDueDiligenceAction(store: BuildStoreHook, deps: DueDiligenceDeps = dueDiligenceDeps): void {
  const exportDueDiligence = async (lang: Lang, options: DocumentRunOptions = {}): Promise<void> => {
    const ticket = takeDocumentTicket(store, "ddStatus", options.within);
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
        signal: ticket.signal,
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
      if (ticket.signal.aborted) {
        if (ticketIsCurrent(store, ticket)) store.setState({ ddStatus: "idle" });
        return;
      }
      console.warn("[nirab] product dossier failed", failure);
      if (!ticketIsCurrent(store, ticket)) return;
      noteDocumentFailure(ticket, failure);
      store.setState({ ddStatus: "error", error: failure instanceof Error ? failure.message : String(failure) });
    }
  };
  store.setState({ exportDueDiligence });
}
