// While a heal's change is held (`runnableHold`), nothing runs in the product before the founder
// has seen the held files and chosen: not the preview or the publish's build, which run the
// product's code, and not an agent run there (a change, a note, a report, the store listing, the
// Android package, the documents, the simulation), which loads the agent's settings the heal may
// have written and can run the product's scripts. Only the founder's choice ends the hold
// (`continueHeldChange`, `undoHeldChange`).
//
// Every store action that starts such a run is listed below once, with what it answers instead.
// `installHeldGate` wraps them all after every action set is installed, so no starter has to
// remember to ask; the screen's own starters that must keep what the founder typed or picked
// (the annotation, the brand assets, a phone note) ask `heldAsk` before they open or answer.

import type { BuildActions, BuildStoreHook, HeldAsk } from "./buildStore";

// Whether the product in hand waits for the founder's decision; when it does, the held view is
// asked into sight for `ask`, and nothing else happens.
export function heldAsk(store: BuildStoreHook, ask: HeldAsk): boolean {
  const state = store.getState();
  if (!state.runnableHold) return false;
  store.setState({ heldGateFor: ask, heldAsks: state.heldAsks + 1 });
  return true;
}

// The held view (or what an undo left) asked into sight by a control that points to it.
export function showHeld(store: BuildStoreHook): void {
  store.setState({ heldAsks: store.getState().heldAsks + 1 });
}

type Action<K extends keyof BuildActions> = NonNullable<BuildActions[K]>;

interface HeldStarter<K extends keyof BuildActions> {
  ask: HeldAsk;
  // What the action answers while held, to a caller that waits for it.
  answer: Action<K>;
}

const nothing = async () => {};

export const heldStarters = {
  startPreview: { ask: "preview", answer: nothing },
  publish: { ask: "publish", answer: async () => "gated" },
  // A typed change, a browser note, a phone command, an annotation, the brand assets, a finding
  // of the simulation: the caller keeps its text and says why.
  iterate: { ask: "change", answer: async (_request, _lang, options) => void options?.onOutcome?.("held") },
  resumeIterate: { ask: "change", answer: nothing },
  reportBug: { ask: "report", answer: async (_text, _lang, options) => void options?.onOutcome?.("held") },
  // The heal the health panel offers, and any other.
  healProd: { ask: "heal", answer: async () => false },
  packageAndroid: { ask: "android", answer: nothing },
  packageAndroidAab: { ask: "android", answer: nothing },
  generateStoreListing: { ask: "listing", answer: nothing },
  // The headless browser loads the running product's pages.
  generateStoreScreenshots: { ask: "screenshots", answer: nothing },
  generateBusinessCase: { ask: "documents", answer: nothing },
  generatePricing: { ask: "documents", answer: nothing },
  generateMarketBrief: { ask: "documents", answer: nothing },
  generateFounderPackage: { ask: "documents", answer: nothing },
  exportDueDiligence: { ask: "dossier", answer: nothing },
  runInvestorSimulation: { ask: "simulation", answer: nothing },
  runInvestorPanel: { ask: "simulation", answer: nothing },
  fixSimFinding: { ask: "change", answer: nothing },
} satisfies { [K in keyof BuildActions]?: HeldStarter<K> };

export type HeldStarterName = keyof typeof heldStarters;

// Wraps every starter the store holds so that it asks first; installed last, over the actions as
// they were installed.
export function installHeldGate(store: BuildStoreHook): void {
  const wrapped: Partial<BuildActions> = {};
  for (const name of Object.keys(heldStarters) as HeldStarterName[]) {
    const run = store.getState()[name] as ((...args: unknown[]) => unknown) | undefined;
    if (!run) continue;
    const { ask, answer } = heldStarters[name] as { ask: HeldAsk; answer: (...args: unknown[]) => unknown };
    (wrapped as Record<string, unknown>)[name] = (...args: unknown[]) => (heldAsk(store, ask) ? answer(...args) : run(...args));
  }
  store.setState(wrapped);
}
