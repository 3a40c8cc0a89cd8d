// What still runs in a product, in the words the founder knows it by, for the data export that
// waits for it: the work the page started there (from the build store), and where the page knows
// of none, the programs the native runner found running there (the help assistant's answer is an
// agent run the store does not track; a program of the product's own is named as it is).

import type { TFunction } from "i18next";

import { isRunningStatus, type BuildState } from "../../pipeline/buildState";

export interface RunningWork {
  // Under build.source.works in the dictionaries.
  key: string;
  // The program's own name, for the key "program".
  program?: string;
}

type WorkView = Pick<
  BuildState,
  | "status"
  | "deployStatus"
  | "nativeStatus"
  | "listingStatus"
  | "screenshotStatus"
  | "iconStatus"
  | "featureStatus"
  | "ddStatus"
  | "bcStatus"
  | "pricingStatus"
  | "marketStatus"
  | "founderPackageStatus"
  | "simStatus"
  | "simPanelStatus"
>;

const storeWorks: readonly [string, (state: WorkView) => boolean][] = [
  ["build", (state) => isRunningStatus(state.status)],
  ["publish", (state) => state.deployStatus === "building" || state.deployStatus === "uploading"],
  ["package", (state) => state.nativeStatus === "packaging"],
  ["storeImages", (state) => [state.listingStatus, state.screenshotStatus, state.iconStatus, state.featureStatus].includes("generating")],
  ["documents", (state) => [state.ddStatus, state.bcStatus, state.pricingStatus].includes("generating")],
  ["market", (state) => state.marketStatus === "generating"],
  ["founderPackage", (state) => state.founderPackageStatus === "generating"],
  ["investors", (state) => state.simStatus === "generating" || state.simPanelStatus === "generating"],
];

// The work the page has under way in the product it shows.
export function worksInStore(state: WorkView): RunningWork[] {
  return storeWorks.filter(([, runs]) => runs(state)).map(([key]) => ({ key }));
}

const programWorks: Readonly<Record<string, string>> = {
  claude: "agent",
  npm: "product",
  npx: "product",
  node: "product",
  git: "history",
  zip: "sourceZip",
};

// The native refusal "product-running:claude,npm" as the founder's works, each once.
export function worksOfRefusal(refusal: string): RunningWork[] {
  const colon = refusal.indexOf(":");
  const programs = colon < 0 ? [] : refusal.slice(colon + 1).split(",").filter((name) => name !== "");
  const works: RunningWork[] = [];
  for (const program of programs) {
    const key = programWorks[program] ?? "program";
    if (works.some((work) => work.key === key && (key !== "program" || work.program === program))) continue;
    works.push(key === "program" ? { key, program } : { key });
  }
  return works;
}

// The works as one list in the founder's language ("the market brief and the publish").
export function worksText(works: readonly RunningWork[], t: TFunction, language: string): string {
  return new Intl.ListFormat(language, { type: "conjunction" }).format(
    works.map((work) => t(`build.source.works.${work.key}`, { program: work.program ?? "" })),
  );
}
