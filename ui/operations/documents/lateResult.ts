// Every founder document run (and every store asset run) takes a ticket when it starts. Its result is applied only while the
// same product is in hand, the document is still "generating" and no newer run of the same
// document has started since: a result that arrives after the founder opened another product, or
// after a change run cleared the documents, is dropped and never shown, shared or exported as
// another product's.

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

export interface DocumentStoreView {
  getState(): Pick<BuildState, "projectDir" | "currentProjectId" | DocumentStatusField>;
}

export interface DocumentTicket {
  field: DocumentStatusField;
  projectDir: string;
  projectId: string | null;
  generation: number;
}

const generations = new Map<DocumentStatusField, number>();

// Null without a product folder: there is nothing to make the document of.
export function takeDocumentTicket(store: DocumentStoreView, field: DocumentStatusField): DocumentTicket | null {
  const state = store.getState();
  if (!state.projectDir) return null;
  const generation = (generations.get(field) ?? 0) + 1;
  generations.set(field, generation);
  return { field, projectDir: state.projectDir, projectId: state.currentProjectId ?? null, generation };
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
