// The build store's investor-simulation actions: one lens, the panel of all four lenses in turn,
// the choice of lens and the fix of one finding. Every run first makes sure the founder package,
// the business case and the pricing plan exist (making the missing ones, and the ones from before
// the product's latest change, with the founder documents' own actions), takes a ticket like
// every founder document, and applies its result only while the same product is in hand and no
// change run or newer run superseded it.
//
// The loop's running cost (`simLoopCostUsd`) holds everything the simulation loop spent: the
// simulation runs themselves, the papers made as their materials and the documents or change run
// a fix started. The papers and the change run add their cost to the build's `costUsd`, so the
// loop counts the growth of `costUsd` around that work.
//
// A simulation stopped by the founder stops the papers it was making too, and goes back to
// "idle".

import { paperMade, type BuildState, type BuildStoreHook, type Lang, type PaperKey } from "../../pipeline/buildStore";
import { simHistoryCap } from "../../pipeline/buildState";
import { errorText } from "../../agent/errors";
import { isSimPersona, simPersonas, type SimMaterials, type SimPersona } from "../../prompts/simPrompt";
import { noteDocumentFailure, takeDocumentTicket, ticketIsCurrent, type DocumentTicket } from "../documents/lateResult";
import { runAgent } from "../../agent/runner";
import { historyEntry, runSimulation } from "./simulation";
import { type SimFinding, type SimHistoryEntry, type SimResult } from "../../prompts/simResult";

export interface SimDeps {
  runSimulation(materials: SimMaterials, persona: SimPersona, projectDir: string, lang: Lang, signal?: AbortSignal): Promise<SimResult>;
  now(): number;
}

export const simDeps: SimDeps = { runSimulation: (m, p, d, l, signal) => runSimulation(m, p, d, l, runAgent, signal), now: () => Date.now() };

export interface SimActions {
  setSimPersona(persona: SimPersona): void;
  runInvestorSimulation(lang: Lang): Promise<void>;
  runInvestorPanel(lang: Lang): Promise<void>;
  fixSimFinding(finding: SimFinding, lang: Lang): Promise<void>;
}

export const materialsFailedText = { tr: "Simülasyon için materyaller hazırlanamadı.", en: "Could not prepare materials for simulation." };

export const productChangeRequest = {
  tr: (finding: Pick<SimFinding, "title" | "detail">) => `Yatırımcı endişesini gider — ${finding.title}: ${finding.detail}`,
  en: (finding: Pick<SimFinding, "title" | "detail">) => `Address this investor concern — ${finding.title}: ${finding.detail}`,
};

// The store holds the simulation's shapes as unknown; these read them back.
export function simResultOf(state: Pick<BuildState, "simResult">): SimResult | null {
  return (state.simResult as SimResult | null) ?? null;
}

export function simPanelOf(state: Pick<BuildState, "simPanel">): SimResult[] | null {
  return (state.simPanel as SimResult[] | null) ?? null;
}

export function simHistoryOf(state: Pick<BuildState, "simHistory">): SimHistoryEntry[] {
  return state.simHistory as SimHistoryEntry[];
}

export function simPersonaOf(state: Pick<BuildState, "simPersona">): SimPersona {
  return isSimPersona(state.simPersona) ? state.simPersona : simPersonas[0];
}

type SimStatusField = "simStatus" | "simPanelStatus";

export function installSimActions(store: BuildStoreHook, deps: SimDeps = simDeps): SimActions {
  const get = store.getState;
  const set = store.setState;
  const sameProduct = (ticket: DocumentTicket) => {
    const state = get();
    return state.projectDir === ticket.projectDir && (state.currentProjectId ?? null) === ticket.projectId;
  };

  // Runs `work` and adds to the loop what it grew the build's cost by, while the product is the
  // same one.
  const countingCost = async <T,>(ticket: DocumentTicket, work: () => Promise<T>): Promise<T> => {
    const before = get().costUsd;
    try {
      return await work();
    } finally {
      const grown = get().costUsd - before;
      if (grown > 0 && sameProduct(ticket)) set({ simLoopCostUsd: get().simLoopCostUsd + grown });
    }
  };

  const simulationMaterials = async (lang: Lang, ticket: DocumentTicket): Promise<SimMaterials> => {
    const missing = () => new Error(lang === "tr" ? materialsFailedText.tr : materialsFailedText.en);
    // A material made before the product's latest change is made again, as a missing one is.
    const ensure = async (
      held: (s: BuildState) => boolean,
      make: ((lang: Lang, options: { within: AbortSignal }) => Promise<void>) | undefined,
      key: PaperKey,
    ) => {
      const present = (s: BuildState) => held(s) && !s.outdatedPapers.includes(key);
      // Nothing more is made for a run that was stopped or superseded.
      if (present(get()) || !ticketIsCurrent(store, ticket)) return;
      if (make) await countingCost(ticket, () => make(lang, { within: ticket.signal }));
      if (!ticketIsCurrent(store, ticket)) return;
      if (!present(get())) throw missing();
    };
    await ensure((s) => !!s.founderPackageMarkdown, get().generateFounderPackage, "founderPackage");
    await ensure((s) => !!s.bcMarkdown, get().generateBusinessCase, "business");
    await ensure((s) => s.pricingPlan != null, get().generatePricing, "pricing");
    const state = get();
    if (!state.founderPackageMarkdown || !state.bcMarkdown || state.pricingPlan == null) throw missing();
    return {
      founderPackage: state.founderPackageMarkdown,
      businessCase: state.bcMarkdown,
      // Never made here, so one from before the latest change is left out rather than taken as current.
      marketBrief: state.outdatedPapers.includes("market") ? null : state.marketMarkdown,
      pricingPlan: state.pricingPlan,
    };
  };

  // The patch that books one finished lens: its cost on the build and the loop, its history entry.
  const booked = (result: SimResult): Partial<BuildState> => {
    const state = get();
    const history = [...simHistoryOf(state), historyEntry(result, deps.now())].slice(-simHistoryCap);
    return {
      costUsd: state.costUsd + result.costUsd,
      simLoopCostUsd: state.simLoopCostUsd + result.costUsd,
      simHistory: history,
    };
  };

  const begin = (field: SimStatusField): DocumentTicket | null => {
    if (get()[field] === "generating") return null;
    const ticket = takeDocumentTicket(store, field);
    if (!ticket) return null;
    return ticket;
  };

  const fail = (field: SimStatusField, ticket: DocumentTicket, failure: unknown, lang: Lang) => {
    if (ticket.signal.aborted) {
      if (ticketIsCurrent(store, ticket)) set({ [field]: "idle" } as Partial<BuildState>);
      return;
    }
    console.warn(`[nirab] ${field === "simStatus" ? "investor simulation" : "investor panel"} failed`, failure);
    if (!ticketIsCurrent(store, ticket)) return;
    noteDocumentFailure(ticket, failure);
    set({ [field]: "error", error: errorText(failure, lang) } as Partial<BuildState>);
  };

  const runInvestorSimulation = async (lang: Lang) => {
    const ticket = begin("simStatus");
    if (!ticket) return;
    set({ simStatus: "generating" });
    try {
      const materials = await simulationMaterials(lang, ticket);
      if (!ticketIsCurrent(store, ticket)) return;
      const result = await deps.runSimulation(materials, simPersonaOf(get()), ticket.projectDir, lang, ticket.signal);
      if (!sameProduct(ticket)) return;
      if (!ticketIsCurrent(store, ticket)) {
        // Superseded by a change run on the same product: the answer is stale, its cost is not.
        set({ costUsd: get().costUsd + result.costUsd, simLoopCostUsd: get().simLoopCostUsd + result.costUsd });
        return;
      }
      set({ simStatus: "ready", simResult: result, ...booked(result), ...paperMade(get(), "sim") });
    } catch (failure) {
      fail("simStatus", ticket, failure, lang);
    }
  };

  const runInvestorPanel = async (lang: Lang) => {
    const ticket = begin("simPanelStatus");
    if (!ticket) return;
    set({ simPanelStatus: "generating", simPanelDone: 0, simPanel: null });
    try {
      const materials = await simulationMaterials(lang, ticket);
      const results: SimResult[] = [];
      for (const persona of simPersonas) {
        if (!ticketIsCurrent(store, ticket)) return;
        const result = await deps.runSimulation(materials, persona, ticket.projectDir, lang, ticket.signal);
        if (!sameProduct(ticket)) return;
        if (!ticketIsCurrent(store, ticket)) {
          set({ costUsd: get().costUsd + result.costUsd, simLoopCostUsd: get().simLoopCostUsd + result.costUsd });
          return;
        }
        results.push(result);
        set({ simPanelDone: get().simPanelDone + 1, ...booked(result) });
      }
      if (ticketIsCurrent(store, ticket)) set({ simPanelStatus: "ready", simPanel: results, ...paperMade(get(), "sim") });
    } catch (failure) {
      fail("simPanelStatus", ticket, failure, lang);
    }
  };

  const setSimPersona = (persona: SimPersona) => {
    if (isSimPersona(persona)) set({ simPersona: persona });
  };

  // Throws when the fix did not take (a paper that failed, a change run that did not start), so
  // the viewer leaves the finding's fix control as it was.
  const fixSimFinding = async (finding: SimFinding, lang: Lang) => {
    const state = get();
    if (!state.projectDir || finding.fixable === "manual") return;
    const product = { projectDir: state.projectDir, projectId: state.currentProjectId ?? null };
    const before = state.costUsd;
    const notDone = () => new Error(`fix-${finding.fixable}-failed`);
    try {
      if (finding.fixable === "regenerate_bc") {
        await state.generateBusinessCase?.(lang);
        if (get().bcStatus !== "ready") throw notDone();
        await get().generateFounderPackage?.(lang);
        if (get().founderPackageStatus !== "ready") throw notDone();
      } else if (finding.fixable === "regenerate_pricing") {
        await state.generatePricing?.(lang);
        if (get().pricingStatus !== "ready") throw notDone();
      } else {
        const request = (lang === "tr" ? productChangeRequest.tr : productChangeRequest.en)(finding);
        let outcome = "error";
        await state.iterate?.(request, lang, { onOutcome: (value) => void (outcome = value) });
        if (outcome !== "started") throw notDone();
      }
    } finally {
      const now = get();
      const grown = now.costUsd - before;
      if (grown > 0 && now.projectDir === product.projectDir && (now.currentProjectId ?? null) === product.projectId)
        set({ simLoopCostUsd: now.simLoopCostUsd + grown });
    }
  };

  const actions: SimActions = { setSimPersona, runInvestorSimulation, runInvestorPanel, fixSimFinding };
  set(actions as unknown as Partial<BuildState>);
  return actions;
}
