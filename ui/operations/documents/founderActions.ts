// The build store's founder-document actions: the business case, the pricing suggestion, the
// market brief, the financial model's Markdown and the founder package. Every run remembers the
// product and its own start when it begins; an answer that arrives after the founder opened
// another product, after a change run cleared the documents, or after a newer run of the same
// paper started is dropped (the one rule of every founder document's late result), so one
// product's paper never shows up as another's.

import type { BuildState, BuildStoreHook, Lang } from "../../pipeline/buildStore";
import { errorText } from "../../agent/errors";
import { runBusinessCase, runMarketBrief, runPricing, type RunCostListener } from "../../prompts/founderDocPrompts";
import { buildFounderPackage } from "./founderPackage";
import { takeDocumentTicket, ticketIsCurrent } from "./lateResult";
import type { PricingPlan } from "../../prompts/pricing";

export interface FounderDocDeps {
  runBusinessCase(projectDir: string, lang: Lang, onCost?: RunCostListener): Promise<string>;
  runPricing(projectDir: string, lang: Lang, onCost?: RunCostListener): Promise<PricingPlan>;
  runMarketBrief(projectDir: string, lang: Lang, onCost?: RunCostListener): Promise<string>;
}

export const founderDocDeps: FounderDocDeps = { runBusinessCase, runPricing, runMarketBrief };

export interface FounderDocActions {
  generateBusinessCase(lang: Lang): Promise<void>;
  generatePricing(lang: Lang): Promise<void>;
  generateMarketBrief(lang: Lang): Promise<void>;
  setFinancialMarkdown(text: string | null): void;
  generateFounderPackage(lang: Lang): Promise<void>;
}

type Paper = "bc" | "pricing" | "market" | "founderPackage";
type StatusField = "bcStatus" | "pricingStatus" | "marketStatus" | "founderPackageStatus";

const statusField: Record<Paper, StatusField> = {
  bc: "bcStatus",
  pricing: "pricingStatus",
  market: "marketStatus",
  founderPackage: "founderPackageStatus",
};

const partsMissingText = { tr: "Paket parçaları üretilemedi.", en: "Could not generate package parts." };

export function installFounderDocActions(store: BuildStoreHook, deps: FounderDocDeps = founderDocDeps): FounderDocActions {
  // Null without a product folder; the check answers whether the run still holds its place.
  const begin = (paper: Paper) => {
    const ticket = takeDocumentTicket(store, statusField[paper]);
    if (!ticket) return null;
    store.setState({ [statusField[paper]]: "generating" } as Partial<BuildState>);
    const addCost: RunCostListener = (costUsd) => {
      const state = store.getState();
      if (state.projectDir !== ticket.projectDir || (state.currentProjectId ?? null) !== ticket.projectId) return;
      store.setState({ costUsd: state.costUsd + costUsd });
    };
    return { folder: ticket.projectDir, current: () => ticketIsCurrent(store, ticket), addCost };
  };

  const runPaper = async <T,>(
    paper: Paper,
    lang: Lang,
    run: (folder: string, addCost: RunCostListener) => Promise<T>,
    done: (value: T) => Partial<BuildState>,
    failed: (failure: unknown) => Partial<BuildState> = () => ({}),
  ): Promise<boolean> => {
    const started = begin(paper);
    if (!started) return false;
    const { folder, current, addCost } = started;
    try {
      const value = await run(folder, addCost);
      if (!current()) return false;
      store.setState({ [statusField[paper]]: "ready", ...done(value) } as Partial<BuildState>);
      return true;
    } catch (failure) {
      console.warn(`[nirab] ${paper} failed`, failure);
      if (current()) store.setState({ [statusField[paper]]: "error", error: errorText(failure, lang), ...failed(failure) } as Partial<BuildState>);
      return false;
    }
  };

  const generateBusinessCase = async (lang: Lang) => {
    await runPaper("bc", lang, (folder, addCost) => deps.runBusinessCase(folder, lang, addCost), (bcMarkdown) => ({ bcMarkdown }));
  };
  // An answer that held no readable plan keeps its own reason: the paper's usual line blames the
  // connection or the load, which were not at fault.
  const generatePricing = async (lang: Lang) => {
    await runPaper(
      "pricing",
      lang,
      (folder, addCost) => deps.runPricing(folder, lang, addCost),
      (pricingPlan) => ({ pricingPlan, pricingError: null }),
      (failure) => ({ pricingError: failure instanceof Error && failure.message === "pricing-unreadable" ? failure.message : null }),
    );
  };
  const generateMarketBrief = async (lang: Lang) => {
    await runPaper("market", lang, (folder, addCost) => deps.runMarketBrief(folder, lang, addCost), (marketMarkdown) => ({ marketMarkdown }));
  };

  const setFinancialMarkdown = (text: string | null) => store.setState({ financialMarkdown: text });

  const generateFounderPackage = async (lang: Lang) => {
    if (store.getState().founderPackageStatus === "generating") return;
    const run = begin("founderPackage");
    if (!run) return;
    const { folder, current, addCost } = run;
    const missing = () => new Error(lang === "tr" ? partsMissingText.tr : partsMissingText.en);
    try {
      if (!store.getState().ddMarkdown) {
        const { exportDueDiligence } = store.getState();
        if (exportDueDiligence) {
          await exportDueDiligence(lang);
          if (current() && !store.getState().ddMarkdown) throw missing();
        }
      }
      if (!current()) return;
      if (!store.getState().bcMarkdown) {
        const bcMarkdown = await deps.runBusinessCase(folder, lang, addCost);
        if (!current()) return;
        store.setState({ bcStatus: "ready", bcMarkdown });
      }
      const parts = store.getState();
      if (!parts.bcMarkdown) throw missing();
      const founderPackageMarkdown = buildFounderPackage(
        {
          businessCase: parts.bcMarkdown,
          market: parts.marketMarkdown,
          financial: parts.financialMarkdown,
          dueDiligence: parts.ddMarkdown,
        },
        lang,
      );
      if (current()) store.setState({ founderPackageStatus: "ready", founderPackageMarkdown });
    } catch (failure) {
      console.warn("[nirab] founder package failed", failure);
      if (current()) store.setState({ founderPackageStatus: "error", error: errorText(failure, lang) });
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
