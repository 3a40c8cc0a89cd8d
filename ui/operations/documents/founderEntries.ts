// The founder papers as entries of the workspace's documents list: how each one's state is read
// and how it is made. Opening is the list's: the business case, market brief and founder package
// are Markdown documents, the pricing suggestion and the financial model have their own panels.

import type { BuildStore, GenerationStatus, Lang } from "../../pipeline/buildStore";
import type { DocumentStatusField } from "./lateResult";
import { pdfBaseNames } from "./pdf";
import { isPricingPlan, leadTier, type PricingPlan } from "../../prompts/pricing";

export type FounderDocKey = "business" | "pricing" | "market" | "founderPackage";

export interface FounderDocEntry {
  key: FounderDocKey;
  status(state: BuildStore): GenerationStatus;
  // The field `status` reads, which the document's Stop puts back to "idle".
  field: DocumentStatusField;
  create(state: BuildStore, lang: Lang): Promise<void> | undefined;
  // The Markdown to show, or null for the pricing suggestion, which has its own viewer.
  markdown(state: BuildStore): string | null;
  // The base name of the document's PDF; never shared, so one export cannot replace another's.
  pdfBaseName: string | null;
}

export const founderDocEntries: readonly FounderDocEntry[] = [
  {
    key: "business",
    field: "bcStatus",
    status: (s) => s.bcStatus,
    create: (s, lang) => s.generateBusinessCase?.(lang),
    markdown: (s) => s.bcMarkdown,
    pdfBaseName: pdfBaseNames.businessCase,
  },
  {
    key: "pricing",
    field: "pricingStatus",
    status: (s) => s.pricingStatus,
    create: (s, lang) => s.generatePricing?.(lang),
    markdown: () => null,
    pdfBaseName: null,
  },
  {
    key: "market",
    field: "marketStatus",
    status: (s) => s.marketStatus,
    create: (s, lang) => s.generateMarketBrief?.(lang),
    markdown: (s) => s.marketMarkdown,
    pdfBaseName: pdfBaseNames.marketBrief,
  },
  {
    key: "founderPackage",
    field: "founderPackageStatus",
    status: (s) => s.founderPackageStatus,
    create: (s, lang) => s.generateFounderPackage?.(lang),
    markdown: (s) => s.founderPackageMarkdown,
    pdfBaseName: pdfBaseNames.founderPackage,
  },
];

export function pricingPlanOf(state: Pick<BuildStore, "pricingPlan">): PricingPlan | null {
  return isPricingPlan(state.pricingPlan) ? state.pricingPlan : null;
}

// Payments the panel can set up: the product has them and they do not run through its own
// edge functions.
export function canConnectPrices(state: Pick<BuildStore, "hasPayments" | "edgePayments">): boolean {
  return state.hasPayments && !state.edgePayments;
}

// What the financial model starts from: the price of the plan's lead tier and its currency.
export function financialSeed(plan: PricingPlan | null): { startingArpu: number | null; currency: string } {
  if (!plan) return { startingArpu: null, currency: "usd" };
  return { startingArpu: leadTier(plan).monthly, currency: plan.currency };
}
