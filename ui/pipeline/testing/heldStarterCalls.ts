// Every starter under the held gate, called as its callers call it: the action's name, the call,
// the ask it makes while a change is held (pinned here, not read from the gate) and what it
// answers then. Shared by the gate's own tests and the composed application's.

import type { BuildActions } from "../buildStore";

const plan = { targets: [{ flow: "cart", message: "x", count: 3 }], estimateUsd: 0.4, auto: true, signature: "s" };
const finding = { lens: "market", severity: "high", title: "Pricing", detail: "No price page." } as never;

export type StarterCall = (actions: BuildActions, outcomes: string[]) => Promise<unknown> | undefined;

export const heldStarterCalls: [keyof BuildActions, StarterCall, string, unknown][] = [
  ["startPreview", (a) => a.startPreview?.(), "preview", undefined],
  ["publish", (a) => a.publish?.("shop"), "publish", "gated"],
  ["iterate", (a, outcomes) => a.iterate?.("make it blue", "en", { onOutcome: (outcome) => outcomes.push(outcome) }), "change", undefined],
  ["resumeIterate", (a) => a.resumeIterate?.("en"), "change", undefined],
  ["reportBug", (a, outcomes) => a.reportBug?.("the cart is empty", "en", { onOutcome: (outcome) => outcomes.push(outcome) }), "report", undefined],
  ["healProd", (a) => a.healProd?.(plan, "en"), "heal", false],
  ["packageAndroid", (a) => a.packageAndroid?.("en"), "android", undefined],
  ["packageAndroidAab", (a) => a.packageAndroidAab?.("en", true), "android", undefined],
  ["generateStoreListing", (a) => a.generateStoreListing?.("en"), "listing", undefined],
  ["generateStoreScreenshots", (a) => a.generateStoreScreenshots?.(), "screenshots", undefined],
  ["generateBusinessCase", (a) => a.generateBusinessCase?.("en"), "documents", undefined],
  ["generatePricing", (a) => a.generatePricing?.("en"), "documents", undefined],
  ["generateMarketBrief", (a) => a.generateMarketBrief?.("en"), "documents", undefined],
  ["generateFounderPackage", (a) => a.generateFounderPackage?.("en"), "documents", undefined],
  ["exportDueDiligence", (a) => a.exportDueDiligence?.("en"), "dossier", undefined],
  ["runInvestorSimulation", (a) => a.runInvestorSimulation?.("en"), "simulation", undefined],
  ["runInvestorPanel", (a) => a.runInvestorPanel?.("en"), "simulation", undefined],
  ["fixSimFinding", (a) => a.fixSimFinding?.(finding, "en"), "change", undefined],
];
