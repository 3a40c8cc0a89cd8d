// The build store's founder-document actions: the business case, the pricing suggestion, the
// market brief, the financial model's Markdown and the founder package. Every run remembers the
// product and its own start when it begins; an answer that arrives after the founder opened
// another product, after a change run cleared the documents, or after a newer run of the same
// paper started is dropped (the one rule of every founder document's late result), so one
// product's paper never shows up as another's.

import { paperMade, type BuildState, type BuildStoreHook, type DocumentRunOptions, type Lang, type PaperKey } from "../../pipeline/buildStore";
import { errorText } from "../../agent/errors";
import { runBusinessCase, runMarketBrief, runPricing, type RunCostListener } from "../../prompts/founderDocPrompts";
import { buildFounderPackage } from "./founderPackage";
import { noteDocumentFailure, takeDocumentTicket, ticketIsCurrent, type DocumentTicket } from "./lateResult";
import type { PricingPlan } from "../../prompts/pricing";

export interface FounderDocDeps {
  runBusinessCase(projectDir: string, lang: Lang, onCost?: RunCostListener, signal?: AbortSignal): Promise<string>;
  runPricing(projectDir: string, lang: Lang, onCost?: RunCostListener, signal?: AbortSignal): Promise<PricingPlan>;
  runMarketBrief(projectDir: string, lang: Lang, onCost?: RunCostListener, signal?: AbortSignal): Promise<string>;
}

export const founderDocDeps: FounderDocDeps = { runBusinessCase, runPricing, runMarketBrief };

export interface FounderDocActions {
  generateBusinessCase(lang: Lang, options?: DocumentRunOptions): Promise<void>;
  generatePricing(lang: Lang, options?: DocumentRunOptions): Promise<void>;
  generateMarketBrief(lang: Lang, options?: DocumentRunOptions): Promise<void>;
  setFinancialMarkdown(text: string | null): void;
  generateFounderPackage(lang: Lang, options?: DocumentRunOptions): Promise<void>;
}

type Paper = "bc" | "pricing" | "market" | "founderPackage";
type StatusField = "bcStatus" | "pricingStatus" | "marketStatus" | "founderPackageStatus";

// The paper's key among the papers kept with the product.
const paperKey: Record<Paper, PaperKey> = { bc: "business", pricing: "pricing", market: "market", founderPackage: "founderPackage" };

const statusField: Record<Paper, StatusField> = {
  bc: "bcStatus",
  pricing: "pricingStatus",
  market: "marketStatus",
  founderPackage: "founderPackageStatus",
};

const partsMissingText = { tr: "Paket parçaları üretilemedi.", en: "Could not generate package parts." };

export function installFounderDocActions(store: BuildStoreHook, deps: FounderDocDeps = founderDocDeps): FounderDocActions {
  // Null without a product folder; the check answers whether the run still holds its place.
  const begin = (paper: Paper, options: DocumentRunOptions = {}) => {
    const ticket = takeDocumentTicket(store, statusField[paper], options.within);
    if (!ticket) return null;
    store.setState({ [statusField[paper]]: "generating" } as Partial<BuildState>);
    let spent = 0;
    const addCost: RunCostListener = (costUsd) => {
      spent += costUsd;
      const state = store.getState();
      if (state.projectDir !== ticket.projectDir || (state.currentProjectId ?? null) !== ticket.projectId) return;
      store.setState({ costUsd: state.costUsd + costUsd });
    };
    const current = () => ticketIsCurrent(store, ticket);
    // What this making of the paper cost, shown beside it once it is ready.
    const costPatch = (extra = 0): Partial<BuildState> => ({
      workCostUsd: { ...store.getState().workCostUsd, [paperKey[paper]]: spent + extra },
      ...paperMade(store.getState(), paperKey[paper]),
    });
    // A stopped paper is no failure: it is simply not there, and can be made again.
    const failed = (failure: unknown, lang: Lang, patch: Partial<BuildState> = {}) => {
      if (ticket.signal.aborted) {
        if (current()) store.setState({ [statusField[paper]]: "idle" } as Partial<BuildState>);
        return;
      }
      console.warn(`[nirab] ${paper} failed`, failure);
      if (!current()) return;
      noteDocumentFailure(ticket, failure);
      store.setState({ [statusField[paper]]: "error", error: errorText(failure, lang), ...patch } as Partial<BuildState>);
    };
    return { ticket, folder: ticket.projectDir, signal: ticket.signal, current, addCost, costPatch, failed };
  };

  const runPaper = async <T,>(
    paper: Paper,
    lang: Lang,
    options: DocumentRunOptions | undefined,
    run: (folder: string, addCost: RunCostListener, signal: AbortSignal) => Promise<T>,
    done: (value: T) => Partial<BuildState>,
    hold?: (ticket: DocumentTicket) => void,
    failurePatch: (failure: unknown) => Partial<BuildState> = () => ({}),
  ): Promise<boolean> => {
    const started = begin(paper, options);
    if (!started) return false;
    hold?.(started.ticket);
    const { folder, signal, current, addCost, costPatch, failed } = started;
    try {
      const value = await run(folder, addCost, signal);
      if (!current()) return false;
      store.setState({ [statusField[paper]]: "ready", ...done(value), ...costPatch() } as Partial<BuildState>);
      return true;
    } catch (failure) {
      failed(failure, lang, failurePatch(failure));
      return false;
    }
  };

  // The business case the founder package is making: while it runs, the paper shows it generating
  // and a second start is refused, so the same paper is not paid for twice.
  let packageBusinessCase: DocumentTicket | null = null;
  const makeBusinessCase = (lang: Lang, options?: DocumentRunOptions, hold?: (ticket: DocumentTicket) => void) =>
    runPaper(
      "bc",
      lang,
      options,
      (folder, addCost, signal) => deps.runBusinessCase(folder, lang, addCost, signal),
      (bcMarkdown) => ({ bcMarkdown }),
      hold,
    );
  const generateBusinessCase = async (lang: Lang, options?: DocumentRunOptions) => {
    if (packageBusinessCase && ticketIsCurrent(store, packageBusinessCase)) return;
    await makeBusinessCase(lang, options);
  };
  // An answer that held no readable plan keeps its own reason: the paper's usual line blames the
  // connection or the load, which were not at fault.
  const generatePricing = async (lang: Lang, options?: DocumentRunOptions) => {
    await runPaper(
      "pricing",
      lang,
      options,
      (folder, addCost, signal) => deps.runPricing(folder, lang, addCost, signal),
      (pricingPlan) => ({ pricingPlan, pricingError: null }),
      undefined,
      (failure) => ({ pricingError: failure instanceof Error && failure.message === "pricing-unreadable" ? failure.message : null }),
    );
  };
  const generateMarketBrief = async (lang: Lang, options?: DocumentRunOptions) => {
    await runPaper(
      "market",
      lang,
      options,
      (folder, addCost, signal) => deps.runMarketBrief(folder, lang, addCost, signal),
      (marketMarkdown) => ({ marketMarkdown }),
    );
  };

  const setFinancialMarkdown = (text: string | null) => store.setState({ financialMarkdown: text });

  const generateFounderPackage = async (lang: Lang, options?: DocumentRunOptions) => {
    if (store.getState().founderPackageStatus === "generating") return;
    const run = begin("founderPackage", options);
    if (!run) return;
    const { signal, current, costPatch, failed } = run;
    // The package costs what the parts it made cost.
    let partsCost = 0;
    const costOf = (key: PaperKey) => store.getState().workCostUsd[key] ?? 0;
    const missing = () => new Error(lang === "tr" ? partsMissingText.tr : partsMissingText.en);
    // A part made before the product's latest change is made again, as a missing one is: the
    // package binds what describes the product as it is. A remake that fails leaves the old part
    // (with its own outdated mark) where it was, and the package is not made of it. The market
    // brief is never made here (its research is a paper of its own): an outdated one stays out.
    const present = (key: PaperKey, held: (state: BuildState) => boolean) => {
      const state = store.getState();
      return held(state) && !state.outdatedPapers.includes(key);
    };
    const hasDossier = (state: BuildState) => !!state.ddMarkdown;
    const hasBusinessCase = (state: BuildState) => !!state.bcMarkdown;
    try {
      const { exportDueDiligence } = store.getState();
      if (exportDueDiligence && !present("dd", hasDossier)) {
        await exportDueDiligence(lang, { within: signal });
        if (!current()) return;
        if (!present("dd", hasDossier)) throw missing();
        partsCost += costOf("dd");
      }
      if (!current()) return;
      if (!present("business", hasBusinessCase)) {
        // Made as its own paper, stopped with the package.
        await makeBusinessCase(lang, { within: signal }, (ticket) => (packageBusinessCase = ticket));
        if (!current()) return;
        if (!present("business", hasBusinessCase)) throw missing();
        partsCost += costOf("business");
      }
      const parts = store.getState();
      const founderPackageMarkdown = buildFounderPackage(
        {
          businessCase: parts.bcMarkdown,
          market: parts.marketMarkdown,
          financial: parts.financialMarkdown,
          dueDiligence: parts.ddMarkdown,
          marketOutdated: parts.outdatedPapers.includes("market"),
        },
        lang,
      );
      if (current()) store.setState({ founderPackageStatus: "ready", founderPackageMarkdown, ...costPatch(partsCost) });
    } catch (failure) {
      failed(failure, lang);
    }
  };

  const actions: FounderDocActions = {
    generateBusinessCase,
    generatePricing,
    generateMarketBrief,
    setFinancialMarkdown,
    generateFounderPackage,
  };
  store.setState(actions as unknown as Partial<BuildState>);
  return actions;
}
