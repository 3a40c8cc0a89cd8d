// What the workspace shows, decided from store values alone. The components render these
// answers; every rule that chooses a view, a gate, a tab or a button lives here with its table.

import type { BuildStatus, DeployStatus, DeployWarning, LastIterate, ReviewResult } from "../pipeline/buildState";
import type { ErrorKind } from "../agent/errors";
import type { ProjectRecord, TestStatus, RegressionSignal } from "../projects/projectsStore";
import { testsPassReally } from "../agent/testCensus";
import { costLabel, cutText } from "../shell/text";

// ---- the column, by status ---------------------------------------------------------------------

export type WorkspacePiece =
  | "topBar"
  | "assistant"
  | "agentUpdate"
  | "unsandboxed"
  | "brainstorm"
  | "home"
  | "checking"
  | "noClaude"
  | "noNode"
  | "specPreparing"
  | "specReview"
  | "buildProgress"
  | "testing"
  | "reviewing"
  | "done"
  | "interrupted"
  | "error"
  | "blocked"
  | "agentVersion";

export interface PieceInput {
  status: BuildStatus;
  running: boolean;
  // The current product id names a saved record.
  saved: boolean;
  currentProjectId: string | null;
  projectDir: string | null;
  canRunAi: boolean;
  // The installed agent is outdated and the banner was not dismissed.
  agentUpdateShown: boolean;
  // The product's own code runs without the sandbox here and the founder has not dismissed the word.
  unsandboxedShown: boolean;
  brainstormOpen: boolean;
  hasSpec: boolean;
  claudeVersion: string | null;
}

const viewOfStatus: Partial<Record<BuildStatus, WorkspacePiece>> = {
  checking: "checking",
  "no-claude": "noClaude",
  "no-node": "noNode",
  spec: "specPreparing",
  building: "buildProgress",
  healing: "buildProgress",
  testing: "testing",
  reviewing: "reviewing",
  done: "done",
  interrupted: "interrupted",
  error: "error",
  blocked: "blocked",
};

// The pieces of the column, top to bottom.
export function workspacePieces(input: PieceInput): WorkspacePiece[] {
  const pieces: WorkspacePiece[] = [];
  if ((input.saved && !input.running) || input.status === "done") pieces.push("topBar");
  if (input.currentProjectId && input.projectDir && input.canRunAi) pieces.push("assistant");
  if (input.agentUpdateShown) pieces.push("agentUpdate");
  if (input.unsandboxedShown) pieces.push("unsandboxed");
  if (input.status === "idle") pieces.push(input.brainstormOpen ? "brainstorm" : "home");
  else if (input.status === "review-spec") {
    if (input.hasSpec) pieces.push("specReview");
  } else {
    const view = viewOfStatus[input.status];
    if (view) pieces.push(view);
  }
  if (input.claudeVersion && input.status !== "idle") pieces.push("agentVersion");
  return pieces;
}

// ---- quality gates -----------------------------------------------------------------------------

export const phaseGates = ["spec", "build", "test", "review", "observe"] as const;
export type PhaseGate = (typeof phaseGates)[number];
// "failed": the tests stayed red, or the review could not run, so that gate was not passed though
// the run went on past it. "not-run": the run ended without that gate (a change held before its
// checks), so nothing of it was tested or reviewed. "unread": the review ran, but its answer held
// no verdict that could be read.
export type GateState = "pending" | "active" | "done" | "failed" | "not-run" | "unread";

// How the finished product's own checks came out, for the gates a run went past.
export interface GateOutcomes {
  testsFailed?: boolean;
  reviewFailed?: boolean;
  testsNotRun?: boolean;
  reviewNotRun?: boolean;
  reviewUnread?: boolean;
}

const gateTable: Record<PhaseGate, { active: BuildStatus[]; done: BuildStatus[] }> = {
  spec: { active: ["spec"], done: ["review-spec", "building", "testing", "healing", "reviewing", "done"] },
  build: { active: ["building"], done: ["testing", "healing", "reviewing", "done"] },
  test: { active: ["testing", "healing"], done: ["reviewing", "done"] },
  observe: { active: ["healing"], done: ["reviewing", "done"] },
  review: { active: ["reviewing"], done: ["done"] },
};

export function gateState(gate: PhaseGate, status: BuildStatus, outcomes: GateOutcomes = {}): GateState {
  const row = gateTable[gate];
  if (row.active.includes(status)) return "active";
  if (!row.done.includes(status)) return "pending";
  if (gate === "test") return outcomes.testsNotRun ? "not-run" : outcomes.testsFailed ? "failed" : "done";
  if (gate === "review") return outcomes.reviewNotRun ? "not-run" : outcomes.reviewFailed ? "failed" : outcomes.reviewUnread ? "unread" : "done";
  return "done";
}

// The finished product's checks as the state holds them: a test gate is passed only by tests that
// ran and passed, a review gate only by a review that ran and whose answer was read.
export function doneGateOutcomes(state: { testStatus: string | null; reviewResult: { verdict: string } | null }): GateOutcomes {
  const verdict = state.reviewResult?.verdict ?? null;
  return {
    testsFailed: state.testStatus === "fail",
    testsNotRun: state.testStatus !== "pass" && state.testStatus !== "fail",
    reviewFailed: verdict === "failed",
    reviewNotRun: verdict !== "clean" && verdict !== "issues" && verdict !== "failed" && verdict !== "unknown",
    reviewUnread: verdict === "unknown",
  };
}

export type StepState = "done" | "current" | "pending";

// Step i (from 1) is done below `planStep`, current at it while it is inside the plan.
export function planStepState(index: number, planStep: number, planLength: number): StepState {
  if (index < planStep) return "done";
  if (index === planStep && planStep <= planLength) return "current";
  return "pending";
}

// ---- the build progress view -------------------------------------------------------------------

export const activityKeys = ["start", "plan", "read", "write", "deps", "run", "test", "heal", "provision", "schema"] as const;
export type ShownActivity = (typeof activityKeys)[number];

export function shownActivity(key: string | null | undefined): ShownActivity {
  return (activityKeys as readonly string[]).includes(key ?? "") ? (key as ShownActivity) : "start";
}

export type ProgressHeading = "heal" | "report" | "iterate" | "build";

// The heal mode's heading is a production heal's; the founder's own report is named as theirs,
// except while a step of it is being fixed (status healing), which reads as any heal.
export function progressHeading(status: BuildStatus, selfHealFlow: string | null, phaseMode: "build" | "iterate"): ProgressHeading {
  if (status === "healing") return "heal";
  if (selfHealFlow === "report") return "report";
  if (selfHealFlow) return "heal";
  return phaseMode === "iterate" ? "iterate" : "build";
}

export type HealWhat =
  | { key: "build.heal.whatReport"; text: string }
  | { key: "build.heal.whatFlow"; flow: string }
  | { key: "build.heal.whatGate" }
  | { key: "build.heal.whatGeneric" };

// What a heal is fixing: the founder's report, a known flow of the live product, else a gate.
export function healWhat(
  summary: { kind: "report" | "flow"; text: string } | null,
  status: BuildStatus,
  isKnownFlow: (name: string) => boolean,
): HealWhat {
  if (summary?.kind === "report") return { key: "build.heal.whatReport", text: summary.text };
  if (summary?.kind === "flow" && isKnownFlow(summary.text)) return { key: "build.heal.whatFlow", flow: summary.text };
  return status === "healing" ? { key: "build.heal.whatGate" } : { key: "build.heal.whatGeneric" };
}

export const shownLogEntries = 40;
export const lowBalanceMicros = 2_000_000;

export function isLowBalance(micros: number | null): boolean {
  return micros !== null && micros < lowBalanceMicros;
}

// ---- the spec review -----------------------------------------------------------------------------

export type SpecButtons = "feasibilityNo" | "normal";

export function specButtons(feasibility: "full" | "partial" | "no", note: string): SpecButtons {
  return feasibility === "no" && note.trim() !== "" ? "feasibilityNo" : "normal";
}

export function feasibilityWarningShown(feasibility: "full" | "partial" | "no", note: string): boolean {
  return feasibility !== "full" && note.trim() !== "";
}

// ---- home ----------------------------------------------------------------------------------------

export interface HomeGateInput {
  authHydrated: boolean;
  canRunAi: boolean;
  hasToken: boolean;
  hasKey: boolean;
}

export interface HomeGate {
  // The idea entry, or the card asking for an own key first.
  entry: "idea" | "keyGate";
  byokHint: boolean;
}

// While the credentials are still being read the idea box shows: a founder who can build must not
// see the key gate flash by at every start.
export function homeGate(input: HomeGateInput): HomeGate {
  const entry = !input.authHydrated || input.canRunAi ? "idea" : "keyGate";
  return { entry, byokHint: entry === "idea" && !input.hasToken && !input.hasKey };
}

export function isValidReferenceUrl(text: string): boolean {
  return /^https?:\/\/\S+$/i.test(text.trim());
}

export function referenceUrlWarning(text: string): boolean {
  return text.trim() !== "" && !isValidReferenceUrl(text);
}

// Picked paths join one list, without repeats and in first-seen order, and leave the other.
export function addPicked(list: readonly string[], other: readonly string[], picked: readonly string[]): { list: string[]; other: string[] } {
  const joined: string[] = [];
  for (const path of [...list, ...picked]) if (!joined.includes(path)) joined.push(path);
  return { list: joined, other: other.filter((path) => !picked.includes(path)) };
}

// ---- the projects list ---------------------------------------------------------------------------

// Published products first, then the others, each group in store order (newest first).
export function projectsInDisplayOrder(projects: readonly ProjectRecord[]): ProjectRecord[] {
  return [...projects.filter((p) => !!p.deployUrl), ...projects.filter((p) => !p.deployUrl)];
}

export function removalName(idea: string): string {
  return cutText(idea.replace(/\s+/g, " ").trim(), 60);
}

// ---- the done view -------------------------------------------------------------------------------

// "unreviewed": nothing else is wrong, but the review could not run, so nothing was reviewed.
export type ProofKicker = "issue" | "proven" | "weak" | "unreviewed";

export interface ProofInput {
  testStatus: TestStatus | null;
  regressionSignal: RegressionSignal | null;
  reviewResult: ReviewResult | null;
}

export function proofOf(input: ProofInput): { kicker: ProofKicker; problem: boolean; passReally: boolean } {
  const passReally = testsPassReally(input.testStatus, input.regressionSignal);
  const hasIssues = input.reviewResult?.verdict === "issues";
  const problem = input.testStatus === "fail" || hasIssues;
  const unreviewed = input.reviewResult?.verdict === "failed";
  const kicker: ProofKicker = problem ? "issue" : unreviewed ? "unreviewed" : passReally ? "proven" : "weak";
  return { kicker, problem, passReally };
}

// The done view's review line: its text and its colour.
export function reviewLine(verdict: ReviewResult["verdict"]): { key: string; tone: "positive" | "warn" | "muted" } {
  if (verdict === "clean") return { key: "build.review.clean", tone: "positive" };
  if (verdict === "issues") return { key: "build.review.issues", tone: "warn" };
  if (verdict === "failed") return { key: "build.review.failed", tone: "warn" };
  return { key: "build.review.unknown", tone: "warn" };
}

export function testLineKey(testStatus: TestStatus, regressionSignal: RegressionSignal | null): string {
  if (testStatus === "pass" && !testsPassReally(testStatus, regressionSignal)) return "build.test.hollow";
  return `build.test.${testStatus}`;
}

export const readinessKeys = ["built", "test", "review", "backend", "live", "package"] as const;
export type ReadinessKey = (typeof readinessKeys)[number];

export interface ReadinessInput extends ProofInput {
  hasBackend: boolean;
  // As the top bar shows it (`liveStateOf`).
  live: LiveState;
  founderPackageStatus: string;
}

// A product live with an older version holds the live check, marked stale: the link works and can
// be shared, but the founder's latest changes are not on it.
export function readinessChecks(input: ReadinessInput): { key: ReadinessKey; holds: boolean; stale?: boolean }[] {
  const holds: Record<ReadinessKey, boolean> = {
    built: true,
    test: testsPassReally(input.testStatus, input.regressionSignal),
    review: input.reviewResult?.verdict === "clean",
    backend: input.hasBackend,
    live: input.live !== null,
    package: input.founderPackageStatus === "ready",
  };
  return readinessKeys.map((key) => (key === "live" && input.live === "stale" ? { key, holds: true, stale: true } : { key, holds: holds[key] }));
}

// Whether the product is live, and with its latest version: one answer for the top bar and the
// readiness card. The store's address is a publish made since the product was opened; the saved
// record's the one before; the record says when changes came after it.
export type LiveState = "current" | "stale" | null;

export function liveStateOf(storeDeployUrl: string | null, saved: Pick<ProjectRecord, "deployUrl" | "deployStale"> | undefined): LiveState {
  if (!(storeDeployUrl ?? saved?.deployUrl)) return null;
  return saved?.deployStale ? "stale" : "current";
}

// The done view's cost lines: the run that ended in this session, when there was one and it is
// not the whole of the total, and the total of every agent run of the product.
export function costLines(totalUsd: number, runUsd: number, language: string): { run: string | null; total: string | null } {
  const total = costLabel(totalUsd, language);
  const run = costLabel(runUsd, language);
  return { run: run && run !== total ? run : null, total };
}

export function readinessPercent(n: number, total: number): number {
  return total === 0 ? 0 : Math.round((n / total) * 100);
}

export const healProofWindowMs = 30 * 24 * 60 * 60 * 1000;

// Heal successes of the last 30 days, from the record's heal log of success times.
export function countRecentHeals(healLog: readonly number[] | undefined, now: number): number {
  return (healLog ?? []).filter((at) => now - at < healProofWindowMs).length;
}

export const deployWarningKeys: Record<DeployWarning, string> = {
  emailConfirm: "build.deploy.emailConfirmWarn",
  emailDown: "build.deploy.emailDownWarn",
  emailSetup: "build.deploy.emailSetupWarn",
  adminAccess: "build.deploy.adminAccessWarn",
  authConfig: "build.deploy.authConfigWarn",
  publishChecks: "build.deploy.publishChecksWarn",
  dataPath: "build.deploy.dataPathWarn",
  edgeFunctions: "build.deploy.edgeFunctionsWarn",
};

// A typed slug goes as typed; an empty field means no slug.
export function slugArgument(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}

// ---- tabs ----------------------------------------------------------------------------------------

export const productTabs = ["product", "status", "grow", "yours"] as const;
export type ProductTab = (typeof productTabs)[number];

export interface TabInput {
  live: boolean;
  hasBackend: boolean;
  isAdmin: boolean;
  currentProjectId: string | null;
  hasPayments: boolean;
  edgePayments: boolean;
  missingSecrets: number;
  mobile: boolean;
  projectDir: string | null;
}

export function visibleProductTabs(input: TabInput): ProductTab[] {
  const id = !!input.currentProjectId;
  const tabs: ProductTab[] = ["product"];
  if (input.live || input.hasBackend || (input.isAdmin && id)) tabs.push("status");
  // A custom domain can always be connected once the product has an id.
  if ((input.hasPayments && id && !input.edgePayments) || input.missingSecrets > 0 || id || (input.mobile && !!input.projectDir))
    tabs.push("grow");
  tabs.push("yours");
  return tabs;
}

export interface AttentionInput {
  // The checkup's state: a finding of level warn or unknown, or a failed checkup.
  checkupConcern: boolean;
  // The live product logged errors in the last 7 days (the Status tab's health card lists them).
  productErrors: boolean;
  deployStatus: DeployStatus;
  deployWarning: DeployWarning | null;
  stale: boolean;
  // A background heal's changes wait for the founder in the Status tab's health panel.
  heldForFounder: boolean;
}

export function tabsNeedingAttention(input: AttentionInput): Set<ProductTab> {
  const tabs = new Set<ProductTab>();
  if (input.checkupConcern || (input.deployStatus === "done" && input.deployWarning)) {
    tabs.add("status");
    tabs.add("product");
  }
  if (input.productErrors) tabs.add("status");
  if (input.heldForFounder) tabs.add("status");
  if (input.stale) tabs.add("product");
  return tabs;
}

// A selection that is not visible shows as the Product tab; the selection itself is kept.
export function shownTab(selected: ProductTab, visible: readonly ProductTab[]): ProductTab {
  return visible.includes(selected) ? selected : "product";
}

// Arrow Right and Left walk the visible tabs and wrap around.
export function neighbourTab(visible: readonly ProductTab[], current: ProductTab, step: 1 | -1): ProductTab {
  const at = visible.indexOf(current);
  const from = at < 0 ? 0 : at;
  return visible[(from + step + visible.length) % visible.length];
}

export function productPanelId(tab: ProductTab): string {
  return `product-panel-${tab}`;
}

export function productTabId(tab: ProductTab): string {
  return `product-tab-${tab}`;
}

// ---- setup and failure views ---------------------------------------------------------------------

export type ResumeLane = "build" | "change" | null;

export interface LaneInput {
  runLane: "build" | "iterate" | null;
  lastIterate: LastIterate | null;
  projectDir: string | null;
  phaseMode: "build" | "iterate";
  spec: string | null;
  error: string | null;
  errorKind: ErrorKind;
  saved: boolean;
}

export function resumeLane(input: LaneInput): ResumeLane {
  if (!input.projectDir || input.errorKind === "config" || input.error === "claude-budget-reached") return null;
  if (!input.saved && input.phaseMode === "build" && input.spec) return "build";
  if (input.runLane === "iterate" && input.lastIterate && input.lastIterate.projectDir === input.projectDir) return "change";
  return null;
}

export type ErrorButton =
  | { action: "confirmBuild"; style: "primary"; label: "build.error.resume" }
  | { action: "resumeIterate"; style: "primary"; label: "build.error.resume" }
  | { action: "openSaved"; style: "primary" | "secondary"; label: "build.error.backToProduct" }
  | { action: "reset"; style: "secondary"; label: "build.error.restart" | "build.error.retry" }
  | { action: "testConnection"; style: "secondary"; label: "build.error.testConn" }
  | { action: "support"; style: "secondary"; label: "build.error.support" };

// The error view's buttons, in their order.
export function errorButtons(lane: ResumeLane, saved: boolean, kind: ErrorKind): ErrorButton[] {
  const buttons: ErrorButton[] = [];
  if (lane === "build") buttons.push({ action: "confirmBuild", style: "primary", label: "build.error.resume" });
  else if (lane === "change") {
    buttons.push({ action: "resumeIterate", style: "primary", label: "build.error.resume" });
    if (saved) buttons.push({ action: "openSaved", style: "secondary", label: "build.error.backToProduct" });
  } else if (saved) buttons.push({ action: "openSaved", style: "primary", label: "build.error.backToProduct" });
  const restart = lane !== null || saved || kind === "config";
  buttons.push({ action: "reset", style: "secondary", label: restart ? "build.error.restart" : "build.error.retry" });
  if (kind === "transient") buttons.push({ action: "testConnection", style: "secondary", label: "build.error.testConn" });
  buttons.push({ action: "support", style: "secondary", label: "build.error.support" });
  return buttons;
}

// The button that goes on from the failure, which a reachable service sends the founder to: the
// view's first (continue, back to the product, or the plain try again).
export function goOnButton(buttons: readonly ErrorButton[]): ErrorButton {
  return buttons[0];
}

export function supportAnchorFor(kind: ErrorKind): string {
  switch (kind) {
    case "transient":
      return "#connection";
    case "config":
      return "#account";
    case "billing":
      return "#billing";
    default:
      return "";
  }
}

// What the agent-install panel resumes once the agent is in place. A missing agent found while
// confirming a spec or while starting a change must bring that action back: a fresh spec run from
// the idea would make a new product folder and drop the approved spec or the change request.
export type AgentResume = "spec" | "build" | "change";

export interface AgentResumeInput {
  projectDir: string | null;
  spec: string | null;
  lastIterate: LastIterate | null;
  saved: boolean;
}

export function agentResumeAction(input: AgentResumeInput): AgentResume {
  if (input.projectDir && input.lastIterate && input.lastIterate.projectDir === input.projectDir && input.saved) return "change";
  if (input.projectDir && input.spec) return "build";
  return "spec";
}
