import { describe, expect, it } from "vitest";

import type { BuildStatus, LastIterate } from "../pipeline/buildState";
import type { ProjectRecord } from "../projects/projectsStore";
import {
  addPicked,
  agentResumeAction,
  costLines,
  countRecentHeals,
  doneGateOutcomes,
  errorButtons,
  gateState,
  healWhat,
  homeGate,
  isLowBalance,
  liveStateOf,
  neighbourTab,
  phaseGates,
  planStepState,
  progressHeading,
  projectsInDisplayOrder,
  proofOf,
  reviewLine,
  readinessChecks,
  referenceUrlWarning,
  removalName,
  resumeLane,
  shownActivity,
  shownTab,
  specButtons,
  feasibilityWarningShown,
  supportAnchorFor,
  tabsNeedingAttention,
  testLineKey,
  visibleProductTabs,
  workspacePieces,
  type LaneInput,
  type PieceInput,
  type TabInput,
} from "./screenRules";

const base: PieceInput = {
  status: "idle",
  running: false,
  saved: false,
  currentProjectId: null,
  projectDir: null,
  canRunAi: true,
  agentUpdateShown: false,
  unsandboxedShown: false,
  brainstormOpen: false,
  hasSpec: false,
  claudeVersion: null,
};

const running = (status: BuildStatus) => ["checking", "spec", "building", "testing", "healing", "reviewing"].includes(status);

describe("the view of each status", () => {
  it.each<[BuildStatus, string]>([
    ["idle", "home"],
    ["checking", "checking"],
    ["spec", "specPreparing"],
    ["review-spec", "specReview"],
    ["building", "buildProgress"],
    ["testing", "testing"],
    ["healing", "buildProgress"],
    ["reviewing", "reviewing"],
    ["done", "done"],
    ["error", "error"],
    ["blocked", "blocked"],
    ["interrupted", "interrupted"],
    ["no-claude", "noClaude"],
    ["no-node", "noNode"],
  ])("%s shows the %s view and nothing else of its kind", (status, view) => {
    const pieces = workspacePieces({ ...base, status, running: running(status), hasSpec: true });
    expect(pieces).toEqual(status === "done" ? ["topBar", view] : [view]);
  });

  it("shows the brainstorm chat in place of home while it is open", () => {
    expect(workspacePieces({ ...base, brainstormOpen: true })).toEqual(["brainstorm"]);
  });

  it("shows no spec review without a spec text", () => {
    expect(workspacePieces({ ...base, status: "review-spec" })).toEqual([]);
  });

  it("puts the top bar over a saved product that is not running, and never while it runs", () => {
    const saved = { ...base, saved: true, currentProjectId: "p1", projectDir: "/p" };
    expect(workspacePieces({ ...saved, status: "error" })[0]).toBe("topBar");
    expect(workspacePieces({ ...saved, status: "building", running: true })).not.toContain("topBar");
  });

  it("offers the assistant only with a product folder, an id and an AI that can run", () => {
    const product = { ...base, status: "done" as const, saved: true, currentProjectId: "p1", projectDir: "/p" };
    expect(workspacePieces(product)).toContain("assistant");
    expect(workspacePieces({ ...product, canRunAi: false })).not.toContain("assistant");
    expect(workspacePieces({ ...product, projectDir: null })).not.toContain("assistant");
  });

  it("orders the update banner above the view and the agent version below it, never at home", () => {
    const pieces = workspacePieces({ ...base, status: "error", agentUpdateShown: true, claudeVersion: "2.1.3" });
    expect(pieces).toEqual(["agentUpdate", "error", "agentVersion"]);
    expect(workspacePieces({ ...base, claudeVersion: "2.1.3" })).toEqual(["home"]);
  });

  it("puts the word that the product's code runs without the sandbox under the update banner, above any view", () => {
    expect(workspacePieces({ ...base, status: "done", unsandboxedShown: true, agentUpdateShown: true })).toEqual([
      "topBar",
      "agentUpdate",
      "unsandboxed",
      "done",
    ]);
    expect(workspacePieces({ ...base, status: "building", running: true, unsandboxedShown: true })).toEqual(["unsandboxed", "buildProgress"]);
  });
});

describe("the quality gates", () => {
  const gates = (status: BuildStatus) => Object.fromEntries(phaseGates.map((gate) => [gate, gateState(gate, status)]));

  it.each<[BuildStatus, Record<string, string>]>([
    ["idle", { spec: "pending", build: "pending", test: "pending", review: "pending", observe: "pending" }],
    ["spec", { spec: "active", build: "pending", test: "pending", review: "pending", observe: "pending" }],
    ["review-spec", { spec: "done", build: "pending", test: "pending", review: "pending", observe: "pending" }],
    ["building", { spec: "done", build: "active", test: "pending", review: "pending", observe: "pending" }],
    ["testing", { spec: "done", build: "done", test: "active", review: "pending", observe: "pending" }],
    ["healing", { spec: "done", build: "done", test: "active", review: "pending", observe: "active" }],
    ["reviewing", { spec: "done", build: "done", test: "done", review: "active", observe: "done" }],
    ["done", { spec: "done", build: "done", test: "done", review: "done", observe: "done" }],
    ["error", { spec: "pending", build: "pending", test: "pending", review: "pending", observe: "pending" }],
  ])("in %s", (status, expected) => {
    expect(gates(status)).toEqual(expected);
  });

  it.each<[BuildStatus, Record<string, string>]>([
    ["done", { spec: "done", build: "done", test: "failed", review: "done", observe: "done" }],
    ["healing", { spec: "done", build: "done", test: "active", review: "pending", observe: "active" }],
    ["building", { spec: "done", build: "active", test: "pending", review: "pending", observe: "pending" }],
  ])("in %s after tests that stayed red", (status, expected) => {
    expect(Object.fromEntries(phaseGates.map((gate) => [gate, gateState(gate, status, { testsFailed: true })]))).toEqual(expected);
  });

  it.each<[BuildStatus, Record<string, string>]>([
    ["done", { spec: "done", build: "done", test: "done", review: "failed", observe: "done" }],
    ["reviewing", { spec: "done", build: "done", test: "done", review: "active", observe: "done" }],
    ["building", { spec: "done", build: "active", test: "pending", review: "pending", observe: "pending" }],
  ])("in %s after a review that could not run", (status, expected) => {
    expect(Object.fromEntries(phaseGates.map((gate) => [gate, gateState(gate, status, { reviewFailed: true })]))).toEqual(expected);
  });

  it.each<[string, "clean" | "issues" | "failed" | "unknown" | null, string]>([
    ["a clean review", "clean", "done"],
    ["a review with points", "issues", "done"],
    ["a review that could not run", "failed", "failed"],
    ["a review whose answer could not be read", "unknown", "unread"],
    ["no review at all (a held change)", null, "not-run"],
  ])("reads the review gate of a finished product after %s", (_name, verdict, state) => {
    const outcomes = doneGateOutcomes({ testStatus: "pass", reviewResult: verdict ? { verdict } : null });
    expect(gateState("review", "done", outcomes)).toBe(state);
  });

  it("marks every plan step done once the step is past the plan", () => {
    expect([1, 2, 3].map((i) => planStepState(i, 4, 3))).toEqual(["done", "done", "done"]);
    expect([1, 2, 3].map((i) => planStepState(i, 2, 3))).toEqual(["done", "current", "pending"]);
    expect([1, 2, 3].map((i) => planStepState(i, 0, 3))).toEqual(["pending", "pending", "pending"]);
  });
});

describe("the build progress view", () => {
  it.each<[BuildStatus, string | null, "build" | "iterate", string]>([
    ["healing", null, "build", "heal"],
    ["building", "checkout", "iterate", "heal"],
    ["building", null, "iterate", "iterate"],
    ["building", "report", "iterate", "report"],
    ["testing", "report", "iterate", "report"],
    ["healing", "report", "iterate", "heal"],
    ["building", null, "build", "build"],
  ])("in %s with heal flow %s and mode %s heads %s", (status, flow, mode, heading) => {
    expect(progressHeading(status, flow, mode)).toBe(heading);
  });

  const known = (name: string) => name === "checkout";
  it.each([
    ["a report names the report", { kind: "report" as const, text: "The cart empties" }, "building" as BuildStatus, "build.heal.whatReport"],
    ["a known flow names its area", { kind: "flow" as const, text: "checkout" }, "building" as BuildStatus, "build.heal.whatFlow"],
    ["an unknown flow is generic while a change runs", { kind: "flow" as const, text: "order_items" }, "building" as BuildStatus, "build.heal.whatGeneric"],
    ["an unknown flow names the gate while healing", { kind: "flow" as const, text: "order_items" }, "healing" as BuildStatus, "build.heal.whatGate"],
    ["no summary while healing names the gate", null, "healing" as BuildStatus, "build.heal.whatGate"],
  ])("%s", (_, summary, status, key) => {
    expect(healWhat(summary, status, known).key).toBe(key);
  });

  it("shows the start word for an activity it has no text for", () => {
    expect(shownActivity("provision")).toBe("provision");
    expect(shownActivity("review")).toBe("start");
    expect(shownActivity(null)).toBe("start");
  });

  it("warns of a low balance below two dollars only", () => {
    expect(isLowBalance(1_999_999)).toBe(true);
    expect(isLowBalance(2_000_000)).toBe(false);
    expect(isLowBalance(null)).toBe(false);
  });
});

describe("the spec review", () => {
  it.each([
    ["full", "a note", false, "normal"],
    ["partial", "Payments are out of scope.", true, "normal"],
    ["no", "Needs a game server.", true, "feasibilityNo"],
    ["no", "", false, "normal"],
    ["no", "   ", false, "normal"],
  ] as const)("feasibility %s with note %j: warning %s, buttons %s", (feasibility, note, warning, buttons) => {
    expect(feasibilityWarningShown(feasibility, note)).toBe(warning);
    expect(specButtons(feasibility, note)).toBe(buttons);
  });
});

describe("the home view's gate", () => {
  it.each([
    ["credentials still being read", { authHydrated: false, canRunAi: false, hasToken: false, hasKey: false }, { entry: "idea", byokHint: true }],
    ["credentials read, no AI route", { authHydrated: true, canRunAi: false, hasToken: true, hasKey: false }, { entry: "keyGate", byokHint: false }],
    ["local mode with neither token nor key", { authHydrated: true, canRunAi: true, hasToken: false, hasKey: false }, { entry: "idea", byokHint: true }],
    ["an own key", { authHydrated: true, canRunAi: true, hasToken: false, hasKey: true }, { entry: "idea", byokHint: false }],
    ["a service token on managed AI", { authHydrated: true, canRunAi: true, hasToken: true, hasKey: false }, { entry: "idea", byokHint: false }],
  ])("%s", (_, input, expected) => {
    expect(homeGate(input)).toEqual(expected);
  });

  it.each([
    ["  https://example.com/shop  ", false],
    ["HTTP://EXAMPLE.COM", false],
    ["example.com", true],
    ["https://exa mple.com", true],
    ["https://", true],
    ["ftp://example.com", true],
    ["   ", false],
  ])("a reference address %j warns: %s", (text, warns) => {
    expect(referenceUrlWarning(text)).toBe(warns);
  });

  it("moves a picked logo out of the reference images and keeps first-seen order", () => {
    expect(addPicked(["/b.png", "/a.png"], ["/logo.svg", "/c.png"], ["/a.png", "/logo.svg", "/a.png"])).toEqual({
      list: ["/b.png", "/a.png", "/logo.svg"],
      other: ["/c.png"],
    });
  });
});

describe("the projects list", () => {
  const record = (id: string, deployUrl?: string): ProjectRecord => ({ id, idea: id, projectDir: `/p/${id}`, deployUrl });

  it("lists published products first, each group in store order", () => {
    const order = projectsInDisplayOrder([record("d1"), record("p1", "https://a.nirab.app"), record("d2"), record("p2", "https://b.nirab.app")]);
    expect(order.map((r) => r.id)).toEqual(["p1", "p2", "d1", "d2"]);
  });

  it("names a product in a question by the first 60 characters of its idea", () => {
    const idea = `  ${"x".repeat(30)}\n\n${"y".repeat(170)}`;
    expect(removalName(idea)).toBe(`${"x".repeat(30)} ${"y".repeat(29)}`);
  });
});

describe("the done view", () => {
  it.each([
    ["tests that pass for real and a clean review", "pass", "ok", "clean", "proven", false, "build.test.pass"],
    ["a hollow pass", "pass", "hollow", "clean", "weak", false, "build.test.hollow"],
    ["a failing test", "fail", null, "clean", "issue", true, "build.test.fail"],
    ["review issues", "pass", "ok", "issues", "issue", true, "build.test.pass"],
    ["skipped tests", "skipped", null, "unknown", "weak", false, "build.test.skipped"],
    ["a review that could not run", "pass", "ok", "failed", "unreviewed", false, "build.test.pass"],
    ["a failing test and a review that could not run", "fail", null, "failed", "issue", true, "build.test.fail"],
  ] as const)("%s", (_, testStatus, regressionSignal, verdict, kicker, problem, line) => {
    const input = { testStatus, regressionSignal, reviewResult: { verdict, summary: "" } };
    expect(proofOf(input)).toMatchObject({ kicker, problem });
    expect(testLineKey(testStatus, regressionSignal)).toBe(line);
  });

  it.each([
    ["clean", "build.review.clean", "positive"],
    ["issues", "build.review.issues", "warn"],
    ["unknown", "build.review.unknown", "warn"],
    ["failed", "build.review.failed", "warn"],
  ] as const)("says a %s review with %s in the %s colour", (verdict, key, tone) => {
    expect(reviewLine(verdict)).toEqual({ key, tone });
  });

  it("scores the readiness checklist", () => {
    const checks = readinessChecks({
      testStatus: "pass",
      regressionSignal: "hollow",
      reviewResult: { verdict: "clean", summary: "" },
      hasBackend: true,
      live: "current",
      founderPackageStatus: "idle",
    });
    expect(checks.filter((c) => c.holds).map((c) => c.key)).toEqual(["built", "review", "backend", "live"]);
  });

  // The readiness card and the top bar read the same answer: a product the top bar calls live
  // (older version) is live and stale in the card too, never "not live".
  it.each<[string, string | null, { deployUrl?: string; deployStale?: boolean } | undefined, "current" | "stale" | null, { holds: boolean; stale?: boolean }]>([
    ["published in this session", "https://cafe.nirab.app", { deployUrl: "https://cafe.nirab.app", deployStale: false }, "current", { holds: true }],
    ["reopened, live and current", null, { deployUrl: "https://cafe.nirab.app" }, "current", { holds: true }],
    ["changed after publishing", null, { deployUrl: "https://cafe.nirab.app", deployStale: true }, "stale", { holds: true, stale: true }],
    ["never published", null, {}, null, { holds: false }],
    ["not saved yet", null, undefined, null, { holds: false }],
  ])("reads a product %s", (_name, storeUrl, saved, state, check) => {
    expect(liveStateOf(storeUrl, saved)).toBe(state);
    const live = readinessChecks({ testStatus: null, regressionSignal: null, reviewResult: null, hasBackend: false, live: state, founderPackageStatus: "idle" }).find(
      (c) => c.key === "live",
    );
    expect(live).toEqual({ key: "live", ...check });
  });

  it.each<[string, number, number, { run: string | null; total: string | null }]>([
    ["a first build, whose run is the whole total", 2.1, 0, { run: null, total: "$2.10" }],
    ["a change after earlier work", 5.4, 1.2, { run: "$1.20", total: "$5.40" }],
    ["a change that is all the product cost", 1.2, 1.2, { run: null, total: "$1.20" }],
    ["nothing spent", 0, 0, { run: null, total: null }],
  ])("names the cost of %s", (_name, total, run, lines) => {
    expect(costLines(total, run, "en")).toEqual(lines);
  });

  it("counts heals of the last 30 days", () => {
    const now = Date.UTC(2026, 5, 30);
    const day = 24 * 60 * 60 * 1000;
    expect(countRecentHeals([now - day, now - 29 * day, now - 30 * day, now - 40 * day], now)).toBe(2);
    expect(countRecentHeals(undefined, now)).toBe(0);
  });
});

describe("the product tabs", () => {
  const none: TabInput = {
    live: false,
    hasBackend: false,
    isAdmin: false,
    currentProjectId: null,
    hasPayments: false,
    edgePayments: false,
    missingSecrets: 0,
    mobile: false,
    projectDir: null,
  };

  it.each([
    ["nothing but the basics", none, ["product", "yours"]],
    ["a product id (a domain can always be connected)", { ...none, currentProjectId: "p" }, ["product", "grow", "yours"]],
    ["a published product", { ...none, live: true, currentProjectId: "p" }, ["product", "status", "grow", "yours"]],
    ["a backend without an id", { ...none, hasBackend: true }, ["product", "status", "yours"]],
    ["an admin product needs an id for its status", { ...none, isAdmin: true }, ["product", "yours"]],
    ["a missing secret", { ...none, missingSecrets: 1 }, ["product", "grow", "yours"]],
    ["a mobile product with a folder", { ...none, mobile: true, projectDir: "/p" }, ["product", "grow", "yours"]],
  ])("%s", (_, input, tabs) => {
    expect(visibleProductTabs(input)).toEqual(tabs);
  });

  it("marks tabs needing attention", () => {
    const calm = { checkupConcern: false, productErrors: false, deployStatus: "done" as const, deployWarning: null, stale: false, heldForFounder: false };
    expect([...tabsNeedingAttention(calm)]).toEqual([]);
    expect([...tabsNeedingAttention({ ...calm, deployWarning: "dataPath" })].sort()).toEqual(["product", "status"]);
    expect([...tabsNeedingAttention({ ...calm, deployStatus: "idle", deployWarning: "dataPath" })]).toEqual([]);
    expect([...tabsNeedingAttention({ ...calm, stale: true })]).toEqual(["product"]);
    expect([...tabsNeedingAttention({ ...calm, checkupConcern: true })].sort()).toEqual(["product", "status"]);
    // The health card lists errors the checkup does not see: the Status tab is marked for them.
    expect([...tabsNeedingAttention({ ...calm, productErrors: true })]).toEqual(["status"]);
    expect([...tabsNeedingAttention({ ...calm, heldForFounder: true })]).toEqual(["status"]);
  });

  it("walks the visible tabs with wrap-around and shows Product for a hidden selection", () => {
    const visible = ["product", "grow", "yours"] as const;
    expect(neighbourTab(visible, "product", -1)).toBe("yours");
    expect(neighbourTab(visible, "yours", 1)).toBe("product");
    expect(neighbourTab(visible, "product", 1)).toBe("grow");
    expect(shownTab("status", visible)).toBe("product");
    expect(shownTab("grow", visible)).toBe("grow");
  });
});

describe("what the error view offers", () => {
  const last = (projectDir: string): LastIterate => ({ request: "make it blue", projectDir });
  const lane: LaneInput = {
    runLane: "build",
    lastIterate: null,
    projectDir: "/p/cafe",
    phaseMode: "build",
    spec: "# Café",
    error: "claude-max-turns",
    errorKind: "generic",
    saved: false,
  };

  it.each<[string, Partial<LaneInput>, string | null]>([
    ["a failed first build with a spec continues the build", {}, "build"],
    ["no product folder has nothing to resume", { projectDir: null }, null],
    ["a spent budget never continues", { error: "claude-budget-reached" }, null],
    ["a config error never continues", { errorKind: "config" }, null],
    ["a failed change of this product continues the change", { saved: true, runLane: "iterate", lastIterate: last("/p/cafe") }, "change"],
    ["a change of another folder does not", { saved: true, runLane: "iterate", lastIterate: last("/p/other") }, null],
    ["a saved product's build lane does not restart its build", { saved: true }, null],
    ["no spec, nothing to build", { spec: null }, null],
  ])("%s", (_, patch, expected) => {
    expect(resumeLane({ ...lane, ...patch })).toBe(expected);
  });

  const actions = (...args: Parameters<typeof errorButtons>) => errorButtons(...args).map((b) => `${b.action}:${b.style}:${b.label.split(".").pop()}`);

  it.each<[string, Parameters<typeof errorButtons>, string[]]>([
    ["build lane", ["build", false, "generic"], ["confirmBuild:primary:resume", "reset:secondary:restart", "support:secondary:support"]],
    [
      "change lane of a saved product",
      ["change", true, "generic"],
      ["resumeIterate:primary:resume", "openSaved:secondary:backToProduct", "reset:secondary:restart", "support:secondary:support"],
    ],
    ["no lane, saved product", [null, true, "generic"], ["openSaved:primary:backToProduct", "reset:secondary:restart", "support:secondary:support"]],
    ["config error", [null, false, "config"], ["reset:secondary:restart", "support:secondary:support"]],
    ["transient error", [null, false, "transient"], ["reset:secondary:retry", "testConnection:secondary:testConn", "support:secondary:support"]],
  ])("%s", (_, args, expected) => {
    expect(actions(...args)).toEqual(expected);
  });

  it.each([
    ["transient", "#connection"],
    ["config", "#account"],
    ["billing", "#billing"],
    ["generic", ""],
  ] as const)("support for a %s error opens %j", (kind, anchor) => {
    expect(supportAnchorFor(kind)).toBe(anchor);
  });
});

describe("what continues once the agent is installed", () => {
  it.each([
    ["a new idea starts its spec run", { projectDir: null, spec: null, lastIterate: null, saved: false }, "spec"],
    ["an approved spec goes on to its build", { projectDir: "/p/cafe", spec: "# Café", lastIterate: null, saved: false }, "build"],
    [
      "a change request of a saved product is repeated",
      { projectDir: "/p/cafe", spec: "# Café", lastIterate: { request: "blue", projectDir: "/p/cafe" }, saved: true },
      "change",
    ],
    [
      "a change recorded for another folder does not count",
      { projectDir: "/p/cafe", spec: "# Café", lastIterate: { request: "blue", projectDir: "/p/old" }, saved: true },
      "build",
    ],
  ] as const)("%s", (_, input, expected) => {
    expect(agentResumeAction(input)).toBe(expected);
  });
});
