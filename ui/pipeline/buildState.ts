// The state of the product in hand: what the workspace renders by, with every default. The
// workspace has no router; `status` alone decides the screen.

import type { BlockCategory, FlagCategory } from "../agent/contentPolicy";
import type { Feature, HealUndone, HoldOrigin, RegressionSignal, ReviewSeverity, ReviewVerdict, RunnableHold, TestStatus } from "../projects/projectsStore";
import type { AgentActivity } from "../agent/runTypes";
import type { BuildLogEntry } from "../agent/streamEvents";

export type BuildStatus =
  | "idle"
  | "checking"
  | "spec"
  | "review-spec"
  | "building"
  | "testing"
  | "healing"
  | "reviewing"
  | "done"
  | "error"
  | "blocked"
  | "interrupted"
  | "no-claude"
  | "no-node";

export const runningStatuses: readonly BuildStatus[] = ["checking", "spec", "building", "testing", "healing", "reviewing"];

// The orchestration adds its own words to the agent's activity keys.
export type ActivityKey = AgentActivity | "provision" | "schema" | "heal" | "review";

export type ProjectType = "web" | "mobile" | "game" | "site";
export type BuildQuality = "standard" | "best";
export type Feasibility = "full" | "partial" | "no";
export type GenerationStatus = "idle" | "generating" | "ready" | "error";
export type PreviewStatus = "idle" | "starting" | "installing" | "running" | "stopping" | "error";
export type DeployStatus = "idle" | "building" | "uploading" | "done" | "error";
export type DeployWarning =
  | "emailConfirm"
  | "authConfig"
  | "adminAccess"
  | "edgeFunctions"
  | "emailDown"
  | "emailSetup"
  | "publishChecks"
  | "dataPath";
export type NativeStatus = "idle" | "packaging" | "ready" | "error";

// A folder moved aside from the upload key's place that holds a key: the founder's to decide
// (it may be their own). `read`: what keytool told of it; `unopened`: the passwords beside it do
// not open it; `sandbox`: the signing steps' sandbox could not be made to read it (`detail`).
export interface SigningKeyChoice {
  name: string;
  read: "read" | "unopened" | "sandbox";
  owner: string | null;
  madeAt: number | null;
  fingerprint: string | null;
  detail: string | null;
}

// The founder's last answer about a key moved aside, for the line below the choice.
export interface SigningKeyAnswer {
  name: string;
  choice: "use" | "new";
}

// The founder's papers: each is kept in the product folder and read back when the product is
// opened, and a change to the product marks it outdated instead of throwing it away (the founder
// paid for it). The keys are the documents list's own (`data-document`), "sim" the simulation.
export const paperKeys = ["dd", "business", "pricing", "market", "founderPackage", "sim"] as const;
export type PaperKey = (typeof paperKeys)[number];
// Work whose agent run reports a cost the founder sees beside its result.
export type CostedWork = PaperKey | "listing";
export type ShipGate = "security" | "test";
// Work that would run a held change's files, by what the founder asked for.
export type HeldAsk =
  | "preview"
  | "publish"
  | "change"
  | "phone"
  | "annotation"
  | "assets"
  | "report"
  | "heal"
  | "listing"
  | "screenshots"
  | "android"
  | "documents"
  | "dossier"
  | "simulation";

export interface SimilarPrompt {
  id: string;
  idea: string;
  score: number;
}

export interface ScaffoldResult {
  text: string;
  costUsd: number;
}

export interface ReviewResult {
  verdict: ReviewVerdict;
  summary: string;
  severity?: ReviewSeverity;
  count?: number;
}

// What a publish came to, for callers that act on it (a heal counts as done only once its fix is
// live): the site was published; the quality gate stopped it for the founder's decision; it
// failed (the error is in `deployError`); it did not start (no folder, another publish or a
// packaging run in the way); or it failed after the founder had switched to another product, so
// its error was shown nowhere.
export type PublishOutcome = "published" | "gated" | "failed" | "skipped" | "superseded";

export interface PublishOptions {
  // Past the quality gate, the founder's own call.
  force?: boolean;
  // The republish of a heal nobody asked for: its build runs without network.
  unattended?: boolean;
}

export interface SelfHealResult {
  flow: string;
  // True only when the fix is live: the change run succeeded and the republish published.
  ok: boolean;
  // What the republish came to; null when the change run itself did not succeed.
  publish?: PublishOutcome | null;
  publishError?: string | null;
  // The heal's changes wait for the founder (`runnableHold`): nothing was run or published.
  held?: boolean;
  // A heal that stopped on a failure of its own (the sandbox, the agent, the backend): what went
  // wrong, whose heal it was, and the plan a retry heals again. The product's page stays as the
  // founder left it; the failure is the heal's, shown where heals are.
  error?: string;
  by?: "background" | "founder";
  plan?: HealPlanInput;
  // The flows of a heal that took on more than one, each to be named.
  flows?: string[];
}

// What `healProd` needs of a heal plan (the plan itself is self-heal's).
export interface HealPlanInput {
  targets: { flow: string; message: string; count: number }[];
  estimateUsd: number;
  auto: boolean;
  signature: string;
}

export interface HealSummary {
  kind: "report" | "flow";
  text: string;
}

export interface LastIterate {
  request: string;
  projectDir: string;
  healFlow?: string | null;
  healKind?: "autoheal" | "report" | null;
  images?: string[];
  // The tools its agents had; "continue" gives its agents the same (a request quoting visitors'
  // error text keeps to the file tools).
  toolScope?: "edit" | "full";
  // Its agents' runnable writes waited for the founder (a heal, a report beside the visitors'
  // errors): "continue" holds them again.
  held?: boolean;
  // The checks of a held change the founder went on with, and whose fix it is: "continue" runs
  // those checks again, never the agent that made the change.
  checksOf?: HoldOrigin;
}

export interface BuildState {
  // Request and spec.
  status: BuildStatus;
  idea: string;
  similarPrompt: SimilarPrompt | null;
  referenceImages: string[];
  referenceUrl: string;
  brandImages: string[];
  projectType: ProjectType | null;
  buildQuality: BuildQuality;
  projectDir: string | null;
  spec: string | null;
  feasibility: Feasibility;
  feasibilityNote: string;
  plan: string[];
  planStep: number;
  summary: string | null;
  // Every agent run of the product, as reported: its total so far.
  costUsd: number;
  // The cost of the change run in hand or last ended in this session (0 when none ran).
  runCostUsd: number;
  claudeVersion: string | null;
  error: string | null;
  phaseMode: "build" | "iterate";
  currentProjectId: string | null;
  decisionClientId: string | null;
  buildClientId: string | null;
  // Run bookkeeping.
  backendProvisioned: boolean;
  scaffoldResult: ScaffoldResult | null;
  scaffoldPartial: boolean;
  scaffoldCostUsd: number;
  scaffoldPasses: number;
  migrationsApplied: boolean;
  buildActivityKey: ActivityKey | null;
  buildStartedAt: number | null;
  buildLog: BuildLogEntry[];
  // Result and product flags.
  testStatus: TestStatus | null;
  testDetail: string | null;
  // The line of that output that says what does not work (`failingLine`), kept with the product.
  testFailingLine: string | null;
  regressionSignal: RegressionSignal | null;
  reviewResult: ReviewResult | null;
  features: Feature[];
  changelog: string | null;
  hasBackend: boolean;
  isPwa: boolean;
  isMultiplayer: boolean;
  isAdmin: boolean;
  hasStorage: boolean;
  hasPayments: boolean;
  requiredSecrets: string[];
  providedSecrets: string[];
  edgePayments: boolean;
  blockedCategory: BlockCategory | null;
  disclosureCategory: FlagCategory | null;
  iterateBlockedCategory: BlockCategory | null;
  buildPid: number | null;
  // Preview.
  previewStatus: PreviewStatus;
  previewUrl: string | null;
  // The development server's own address, behind the web-edit proxy when there is one.
  previewDevUrl: string | null;
  previewHasEditor: boolean;
  previewPid: number | null;
  // A change run stopped the running preview; cleared when the preview starts again.
  previewStoppedForChange: boolean;
  // Founder documents and the investor simulation; their shapes belong to those documents.
  ddStatus: GenerationStatus;
  ddPath: string | null;
  ddMarkdown: string | null;
  bcStatus: GenerationStatus;
  bcMarkdown: string | null;
  pricingStatus: GenerationStatus;
  pricingPlan: unknown | null;
  // Why the last pricing run ended in "error" when its answer, not the run, was at fault (an
  // error code); null otherwise.
  pricingError: string | null;
  marketStatus: GenerationStatus;
  marketMarkdown: string | null;
  financialMarkdown: string | null;
  founderPackageStatus: GenerationStatus;
  founderPackageMarkdown: string | null;
  simStatus: GenerationStatus;
  simResult: unknown | null;
  simPersona: string;
  simHistory: unknown[];
  simLoopCostUsd: number;
  simPanelStatus: GenerationStatus;
  simPanel: unknown | null;
  simPanelDone: number;
  // Papers made before the product's latest change.
  outdatedPapers: PaperKey[];
  // What the agent reported for the last making of each paper (and the store listing).
  workCostUsd: Partial<Record<CostedWork, number>>;
  // Publishing.
  deployStatus: DeployStatus;
  deployUrl: string | null;
  deployError: string | null;
  shipGateAsk: ShipGate | null;
  deployWarning: DeployWarning | null;
  // Android and store assets.
  nativeStatus: NativeStatus;
  nativeArtifact: "apk" | "aab" | null;
  nativeApkPath: string | null;
  nativeAabPath: string | null;
  nativeError: string | null;
  // What the native side said where the sandbox of a packaging step could not be made.
  nativeErrorDetail: string | null;
  nativeSdkBlocked: boolean;
  nativePrereqIssue: "no-java" | "old-java" | "no-sdk" | null;
  // The keys moved aside that wait for the founder's word, as keytool read them.
  signingKeys: SigningKeyChoice[];
  // A look at them or a choice going on.
  signingKeysBusy: boolean;
  // The founder's sentence where a choice could not be carried out.
  signingKeyError: string | null;
  signingKeyAnswer: SigningKeyAnswer | null;
  listingStatus: GenerationStatus;
  listingMarkdown: string | null;
  listingSaved: boolean;
  screenshotStatus: GenerationStatus;
  screenshotCount: number;
  screenshotMultiScreen: boolean;
  screenshotError: "no-preview" | "no-tool" | "failed" | null;
  iconStatus: GenerationStatus;
  iconError: "not-found" | "failed" | null;
  featureStatus: GenerationStatus;
  featureError: "no-tool" | "failed" | null;
  // Self-heal.
  selfHealFlow: string | null;
  selfHealResult: SelfHealResult | null;
  selfHealSummary: HealSummary | null;
  // An unattended heal's changes that can run code, until the founder goes on (kept on the saved
  // product too, so that a restart does not forget them).
  runnableHold: RunnableHold | null;
  // What the founder asked for while a change is held (none of it ran): the held view is brought
  // into sight instead, once more at each ask (`heldAsks` counts them).
  heldGateFor: HeldAsk | null;
  heldAsks: number;
  // The undo of a held change runs; it left files it could not put back.
  heldUndoing: boolean;
  heldUndoLeft: boolean;
  // What the founder's undo of a held heal put back; the heal's other edits wait untested.
  heldUndone: HealUndone | null;
  lastIterate: LastIterate | null;
  runLane: "build" | "iterate" | null;
}

export const buildLogCap = 200;
export const simHistoryCap = 10;

// A fresh object every call: lists are never shared between resets.
export function buildDefaults(): BuildState {
  return {
    status: "idle",
    idea: "",
    similarPrompt: null,
    referenceImages: [],
    referenceUrl: "",
    brandImages: [],
    projectType: null,
    buildQuality: "standard",
    projectDir: null,
    spec: null,
    feasibility: "full",
    feasibilityNote: "",
    plan: [],
    planStep: 0,
    summary: null,
    costUsd: 0,
    runCostUsd: 0,
    claudeVersion: null,
    error: null,
    phaseMode: "build",
    currentProjectId: null,
    decisionClientId: null,
    buildClientId: null,
    backendProvisioned: false,
    scaffoldResult: null,
    scaffoldPartial: false,
    scaffoldCostUsd: 0,
    scaffoldPasses: 0,
    migrationsApplied: false,
    buildActivityKey: null,
    buildStartedAt: null,
    buildLog: [],
    testStatus: null,
    testDetail: null,
    testFailingLine: null,
    regressionSignal: null,
    reviewResult: null,
    features: [],
    changelog: null,
    hasBackend: false,
    isPwa: false,
    isMultiplayer: false,
    isAdmin: false,
    hasStorage: false,
    hasPayments: false,
    requiredSecrets: [],
    providedSecrets: [],
    edgePayments: false,
    blockedCategory: null,
    disclosureCategory: null,
    iterateBlockedCategory: null,
    buildPid: null,
    previewStatus: "idle",
    previewUrl: null,
    previewDevUrl: null,
    previewHasEditor: false,
    previewPid: null,
    previewStoppedForChange: false,
    ddStatus: "idle",
    ddPath: null,
    ddMarkdown: null,
    bcStatus: "idle",
    bcMarkdown: null,
    pricingStatus: "idle",
    pricingPlan: null,
    pricingError: null,
    marketStatus: "idle",
    marketMarkdown: null,
    financialMarkdown: null,
    founderPackageStatus: "idle",
    founderPackageMarkdown: null,
    simStatus: "idle",
    simResult: null,
    simPersona: "seed_vc",
    simHistory: [],
    simLoopCostUsd: 0,
    simPanelStatus: "idle",
    simPanel: null,
    simPanelDone: 0,
    outdatedPapers: [],
    workCostUsd: {},
    deployStatus: "idle",
    deployUrl: null,
    deployError: null,
    shipGateAsk: null,
    deployWarning: null,
    nativeStatus: "idle",
    nativeArtifact: null,
    nativeApkPath: null,
    nativeAabPath: null,
    nativeError: null,
    nativeErrorDetail: null,
    nativeSdkBlocked: false,
    nativePrereqIssue: null,
    signingKeys: [],
    signingKeysBusy: false,
    signingKeyError: null,
    signingKeyAnswer: null,
    listingStatus: "idle",
    listingMarkdown: null,
    listingSaved: false,
    screenshotStatus: "idle",
    screenshotCount: 0,
    screenshotMultiScreen: false,
    screenshotError: null,
    iconStatus: "idle",
    iconError: null,
    featureStatus: "idle",
    featureError: null,
    selfHealFlow: null,
    selfHealResult: null,
    selfHealSummary: null,
    runnableHold: null,
    heldGateFor: null,
    heldAsks: 0,
    heldUndoing: false,
    heldUndoLeft: false,
    heldUndone: null,
    lastIterate: null,
    runLane: null,
  };
}

// What the product waits for from the founder after a background heal: a decision on its held
// change, or the tests of what the undo of it left; null when it waits for neither.
export function heldWaiting(state: Pick<BuildState, "runnableHold" | "heldUndone">): "held" | "untested" | null {
  return state.runnableHold ? "held" : state.heldUndone ? "untested" : null;
}

export function isRunningStatus(status: BuildStatus): boolean {
  return runningStatuses.includes(status);
}

type BusyView = Pick<
  BuildState,
  | "status"
  | "nativeStatus"
  | "listingStatus"
  | "screenshotStatus"
  | "iconStatus"
  | "featureStatus"
  | "deployStatus"
  | "ddStatus"
  | "bcStatus"
  | "pricingStatus"
  | "simStatus"
>;

// A change request is refused as "busy" while this holds.
export function isStoreWorkBusy(state: BusyView): boolean {
  return (
    isRunningStatus(state.status) ||
    state.nativeStatus === "packaging" ||
    [state.listingStatus, state.screenshotStatus, state.iconStatus, state.featureStatus].includes("generating")
  );
}

// A bug report and an automatic heal wait while this holds. The market brief, the founder package
// and the investor panel do not count.
export function isAnythingBusy(state: BusyView): boolean {
  return (
    isRunningStatus(state.status) ||
    state.deployStatus === "building" ||
    state.deployStatus === "uploading" ||
    state.nativeStatus === "packaging" ||
    [
      state.ddStatus,
      state.bcStatus,
      state.pricingStatus,
      state.simStatus,
      state.listingStatus,
      state.screenshotStatus,
      state.iconStatus,
      state.featureStatus,
    ].includes("generating")
  );
}

type GeneratedWorkView = Pick<
  BuildState,
  "listingStatus" | "listingMarkdown" | "screenshotStatus" | "screenshotCount" | "iconStatus" | "featureStatus"
>;

// The store assets live only in this store and the product's store-assets folder, and a change
// run clears them (they show the product before the change): work that runs without the founder
// asking (the background heal) waits while any of them is there. The founder's papers do not
// count: a change only marks them outdated. A new kind of generated work that a change run
// throws away adds its fields here.
export function holdsGeneratedWork(state: GeneratedWorkView): boolean {
  const statuses = [state.listingStatus, state.screenshotStatus, state.iconStatus, state.featureStatus];
  return statuses.some((status) => status === "ready") || state.listingMarkdown != null || state.screenshotCount > 0;
}

type PaperView = Pick<
  BuildState,
  | "ddStatus"
  | "ddMarkdown"
  | "bcStatus"
  | "bcMarkdown"
  | "pricingStatus"
  | "pricingPlan"
  | "marketStatus"
  | "marketMarkdown"
  | "founderPackageStatus"
  | "founderPackageMarkdown"
  | "simStatus"
  | "simResult"
  | "simPanelStatus"
  | "simPanel"
  | "simPanelDone"
>;

// Each paper's status field and whether its content is there.
const paperParts: Record<PaperKey, { status: keyof PaperView; held(state: PaperView): boolean }> = {
  dd: { status: "ddStatus", held: (s) => !!s.ddMarkdown },
  business: { status: "bcStatus", held: (s) => !!s.bcMarkdown },
  pricing: { status: "pricingStatus", held: (s) => s.pricingPlan != null },
  market: { status: "marketStatus", held: (s) => !!s.marketMarkdown },
  founderPackage: { status: "founderPackageStatus", held: (s) => !!s.founderPackageMarkdown },
  sim: { status: "simStatus", held: (s) => s.simResult != null },
};

// The patch that goes with a paper made anew: it describes the product as it is now.
export function paperMade(state: Pick<BuildState, "outdatedPapers">, key: PaperKey): Partial<BuildState> {
  const outdated = state.outdatedPapers ?? [];
  return outdated.includes(key) ? { outdatedPapers: outdated.filter((paper) => paper !== key) } : {};
}

// What a change run does to the papers as it starts: every paper it holds stays, shown as ready
// and outdated; one still being made is dropped (its late answer describes the product before the
// change), and one without content goes back to idle. The investor panel goes with the simulation.
export function outdatePapers(state: PaperView): Partial<BuildState> {
  const patch: Record<string, unknown> = {};
  const outdated = new Set<PaperKey>();
  for (const key of paperKeys) {
    const part = paperParts[key];
    const held = part.held(state);
    patch[part.status] = held ? "ready" : "idle";
    if (held) outdated.add(key);
  }
  const panelHeld = state.simPanel != null;
  patch.simPanelStatus = panelHeld ? "ready" : "idle";
  patch.simPanelDone = panelHeld ? state.simPanelDone : 0;
  if (panelHeld) outdated.add("sim");
  patch.outdatedPapers = paperKeys.filter((key) => outdated.has(key));
  return patch as Partial<BuildState>;
}
