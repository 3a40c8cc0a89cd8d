// The founder documents the Yours tab lists, in the order shown. Each document's own module adds
// its entry here when it is imported: how to read its status from the build store, how to create
// it, how to open it once it is ready and where its line stands.

import type { ComponentType } from "react";

import type { BuildState, GenerationStatus } from "../../pipeline/buildState";
import type { Lang } from "../../pipeline/buildStore";
import type { DocumentStatusField } from "./lateResult";

export interface DocumentViewerProps {
  lang: Lang;
  onClose(): void;
}

// The documents list under the investor zone, or the head of the zone itself (the founder
// package, which binds the listed papers for investors).
export type DocumentPlace = "documents" | "investorZone";

export interface DocumentEntry {
  // The list's data attribute (`data-document`).
  key: string;
  order: number;
  // The documents list when absent.
  place?: DocumentPlace;
  status(state: BuildState): GenerationStatus;
  // The status field of a document made by an agent run: its waiting line offers Stop, and its
  // failed line tells a run that passed its time limit.
  field?: DocumentStatusField;
  // A ready document shows its line only when its text is there.
  present(state: BuildState): boolean;
  // Text keys of the entry's line and buttons.
  texts: { create: string; generating: string; ready: string; open: string; error: string; refresh?: string };
  // The failure's own reason (an error code), shown in place of the `error` text when known.
  failure?(state: BuildState): string | null;
  // A panel with nothing to generate (the financial model): only its open button, always.
  alwaysOpen?: boolean;
  // Shown only when it answers true (a built product, nothing else running).
  canCreate?(state: BuildState): boolean;
  create(lang: Lang): void | Promise<void>;
  // A further button of the ready line, after the open button (the founder package's share).
  ReadyAction?: ComponentType;
  // The dialog that shows the ready document.
  Viewer: ComponentType<DocumentViewerProps>;
}

const entries: DocumentEntry[] = [];

export function registerDocument(entry: DocumentEntry): void {
  const at = entries.findIndex((existing) => existing.key === entry.key);
  if (at >= 0) entries.splice(at, 1);
  entries.push(entry);
  entries.sort((a, b) => a.order - b.order);
}

export function documentEntries(place: DocumentPlace = "documents"): readonly DocumentEntry[] {
  return entries.filter((entry) => (entry.place ?? "documents") === place);
}
