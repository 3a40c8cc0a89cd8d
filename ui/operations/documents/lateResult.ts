// Every founder document run (and every store asset run) takes a ticket when it starts. Its result is applied only while the
// same product is in hand, the document is still "generating" and no newer run of the same
// document has started since: a result that arrives after the founder opened another product, or
// after a change run cleared the documents, is dropped and never shown, shared or exported as
// another product's.
//
// Each ticket also carries the signal that stops its run: `stopDocument` (the Stop of the line
// that waits for it) aborts it, which stops the agent's process group, and puts the document back
// to "idle" at once, so the founder can start it again. A run made as part of another one (a
// paper the simulation needs) is handed that run's signal and stops with it.

import { create } from "zustand";

import { failureText } from "../../agent/process";
import { agentTimeoutError } from "../../agent/runTypes";
import type { BuildState, GenerationStatus } from "../../pipeline/buildState";

type StatusField = { [K in keyof BuildState]: BuildState[K] extends GenerationStatus ? K : never }[keyof BuildState];

export type DocumentStatusField = Extract<
  StatusField,
  | "ddStatus"
  | "bcStatus"
  | "pricingStatus"
  | "marketStatus"
  | "founderPackageStatus"
  | "simStatus"
  | "simPanelStatus"
  | "listingStatus"
  | "screenshotStatus"
  | "iconStatus"
  | "featureStatus"
>;

type DocumentView = Pick<BuildState, "projectDir" | "currentProjectId" | DocumentStatusField>;

export interface DocumentStoreView {
  getState(): DocumentView;
}

export interface DocumentStoreHandle extends DocumentStoreView {
  setState(patch: Partial<DocumentView>): void;
}

export interface DocumentTicket {
  field: DocumentStatusField;
  projectDir: string;
  projectId: string | null;
  generation: number;
  // Aborted when the founder stops the run (or the run it is part of stops).
  signal: AbortSignal;
}

const generations = new Map<DocumentStatusField, number>();
const stoppers = new Map<DocumentStatusField, { generation: number; controller: AbortController }>();

// Whether a document's last run failed at its time limit: its line then says so, in place of its
// own failure text.
export const useDocumentTimeouts = create<Partial<Record<DocumentStatusField, boolean>>>(() => ({}));

// Told of the failure of a ticket's run that was not stopped.
export function noteDocumentFailure(ticket: DocumentTicket, failure: unknown): void {
  useDocumentTimeouts.setState({ [ticket.field]: failureText(failure) === agentTimeoutError });
}

// Null without a product folder: there is nothing to make the document of. `within` is the
// signal of the run this one is part of.
export function takeDocumentTicket(store: DocumentStoreView, field: DocumentStatusField, within?: AbortSignal): DocumentTicket | null {
  const state = store.getState();
  if (!state.projectDir) return null;
  const generation = (generations.get(field) ?? 0) + 1;
  generations.set(field, generation);
  const controller = new AbortController();
  stoppers.set(field, { generation, controller });
  useDocumentTimeouts.setState({ [field]: false });
  if (within?.aborted) controller.abort();
  else within?.addEventListener("abort", () => controller.abort(), { once: true });
  return { field, projectDir: state.projectDir, projectId: state.currentProjectId ?? null, generation, signal: controller.signal };
}

// The Stop of a document's waiting line: the newest run of the field is stopped and the document
// is "idle" again; its late answer, if any, is dropped like every superseded result.
export function stopDocument(store: DocumentStoreHandle, field: DocumentStatusField): void {
  const running = stoppers.get(field);
  if (running && running.generation === generations.get(field)) running.controller.abort();
  if (store.getState()[field] === "generating") store.setState({ [field]: "idle" } as Partial<DocumentView>);
}

export function ticketIsCurrent(store: DocumentStoreView, ticket: DocumentTicket): boolean {
  const state = store.getState();
  return (
    state.projectDir === ticket.projectDir &&
    (state.currentProjectId ?? null) === ticket.projectId &&
    state[ticket.field] === "generating" &&
    generations.get(ticket.field) === ticket.generation
  );
}
