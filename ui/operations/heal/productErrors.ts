// How many production errors the live product logged in the last 7 days, for the product in hand:
// what the Status tab's attention mark and the checkup's verdict line go by, so that neither says
// all is well while the health card lists errors. The screen asks once per product; the health
// card's own loads tell it too, so a refresh there updates both.

import { create } from "zustand";

import { fetchMetrics } from "../../pipeline/backendService";
import { errorsOfMetrics, type HealError } from "./policy";

export interface ProductErrorsState {
  // The product the count is for; null before any answer.
  clientId: string | null;
  // Occurrences over the last 7 days; null when the metrics could not be read.
  count: number | null;
}

export const useProductErrors = create<ProductErrorsState>()(() => ({ clientId: null, count: null }));

export function errorOccurrences(errors: readonly HealError[] | null): number {
  return (errors ?? []).reduce((sum, error) => sum + (error.count > 0 ? error.count : 0), 0);
}

export function noteProductErrors(clientId: string, errors: readonly HealError[] | null): void {
  useProductErrors.setState({ clientId, count: errorOccurrences(errors) });
}

// The count for this product, or 0 while none is known (nothing is claimed without an answer).
export function productErrorsOf(state: ProductErrorsState, clientId: string | null): number {
  return clientId !== null && state.clientId === clientId ? (state.count ?? 0) : 0;
}

let asked = 0;

// Reads the metrics once; an answer for a product no longer asked about is dropped.
export async function loadProductErrors(clientId: string, readMetrics: typeof fetchMetrics = fetchMetrics): Promise<void> {
  const mine = ++asked;
  try {
    const metrics = await readMetrics(clientId);
    if (mine === asked) noteProductErrors(clientId, errorsOfMetrics(metrics));
  } catch {
    if (mine === asked) useProductErrors.setState({ clientId, count: null });
  }
}
