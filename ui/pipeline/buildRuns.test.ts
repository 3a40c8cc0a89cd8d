import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", async () => {
  const node = await import("../prompts/testing/nodeServices");
  const { promises: fs } = await import("node:fs");
  return { ...node, writeFile: (file: string, data: Uint8Array) => fs.writeFile(file, data) };
});

import { useAuthStore } from "../account/authStore";
import { useTeardownQueueStore } from "./teardownQueue";
import { buildResumeKey, canContinueScaffold, saveBuildResume } from "./buildResume";
import { canRetryStronger } from "./buildRuns";
import { parsePlan } from "../prompts";
import { useProjectsStore } from "../projects/projectsStore";
import { defaultModel, strongModel } from "../agent/runner";
import { forgetSandboxForTests, noticeShown, useSandboxNotice } from "../agent/sandbox";
import {
  backendSpec,
  failed,
  fixture,
  maxTurns,
  result,
  specMarkdown,
  staticSpec,
  stuckLoop,
  useBuildHarness,
  verdict,
} from "./testing/buildHarness";
import { answering } from "../agent/testing/streamedChild";

const h = useBuildHarness();
const state = () => h.store().getState();
const clean = verdict({ verdict: "clean", summary: "Looks solid.", count: 0 });

// The state the founder confirms from: a spec in review, in a fresh product folder.
function inReview(block: Record<string, unknown>, patch: Record<string, unknown> = {}) {
  const projectDir = path.join(h.projectsBase(), `cafe-${Math.random().toString(36).slice(2, 6)}`);
  mkdirSync(projectDir);
  const spec = specMarkdown(block);
  h.store().setState({ status: "review-spec", idea: "Café orders", spec, projectDir, plan: parsePlan(spec), costUsd: 0.12, ...patch });
  return projectDir;
}

function modelOf(args: string[]): string | null {
  const i = args.indexOf("--model");
  return i === -1 ? null : args[i + 1];
}

describe("the spec run", () => {
  it("writes the spec in a new product folder with one read-only turn and waits for review", async () => {
    useAuthStore.setState({ mode: "local", nirabToken: null });
    h.specScenario(staticSpec, 0.12);
    h.store().setState({ idea: "  Café orders  " });
    await h.runs().startSpec("en");
    const s = state();
    expect(s.status).toBe("review-spec");
    expect(s.projectDir).toMatch(new RegExp(`^${h.projectsBase()}/cafe-orders-[0-9a-z]{4}$`));
    expect(existsSync(s.projectDir as string)).toBe(true);
    expect(s.spec).toContain("```json");
    expect(s.plan).toEqual(staticSpec.plan);
    expect(s).toMatchObject({ feasibility: "full", costUsd: 0.12, claudeVersion: "2.1.3", decisionClientId: null });
    const [run] = h.scenarioRuns("spec");
    expect(run.args).toEqual(["-p", "--output-format", "json", "--max-turns", "1", "--allowedTools", "Read,Glob,Grep,LS", "--disallowedTools", "Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task", "--setting-sources", "user", "--strict-mcp-config"]);
    expect(run.cwd).toBe(s.projectDir);
    expect(run.stdin).toContain('"Café orders"');
  });

  it("offers a similar saved product first and goes on when asked to", async () => {
    useProjectsStore.getState().add({ id: "old", idea: "Cafe orders!", projectDir: "/x" });
    h.specScenario(staticSpec);
    h.store().setState({ idea: "café ORDERS" });
    await h.runs().startSpec("en");
    expect(state().similarPrompt).toMatchObject({ id: "old", idea: "Cafe orders!" });
    expect(state().status).toBe("idle");
    expect(h.agentRuns()).toEqual([]);
    await h.runs().startSpec("en", { skipSimilar: true });
    expect(state()).toMatchObject({ status: "review-spec", similarPrompt: null });
  });

  it("blocks a request against the content policy, keeping only the typed idea", async () => {
    h.store().setState({ idea: "a ransomware builder", referenceUrl: "https://x.example", costUsd: 3 });
    await h.runs().startSpec("en");
    expect(state()).toMatchObject({ status: "blocked", blockedCategory: "malware", idea: "a ransomware builder", referenceUrl: "", costUsd: 0 });
    expect(h.agentRuns()).toEqual([]);
  });

  it("stops with the sign-in sentence when the AI cannot run, and resets a chosen quality", async () => {
    useAuthStore.setState({ mode: "nirab", nirabToken: null });
    h.store().setState({ idea: "Café orders" });
    await h.runs().startSpec("tr");
    expect(state()).toMatchObject({ status: "error", error: "Nirab hesabına giriş gerekli." });

    useAuthStore.setState({ mode: "local" });
    h.specScenario(staticSpec);
    h.store().setState({ buildQuality: "best", disclosureCategory: null });
    await h.runs().startSpec("en");
    expect(state()).toMatchObject({ status: "review-spec", buildQuality: "standard" });
  });

  it("flags a high-risk request and ends in no-claude without the agent", async () => {
    h.bridge().handle("exec_streamed", answering(() => ({ stdout: "", stderr: "not found", code: 127 })));
    h.store().setState({ idea: "a symptom checker for pets" });
    await h.runs().startSpec("en");
    expect(state()).toMatchObject({ status: "no-claude", disclosureCategory: "medical" });
  });

  it("reports the agent's own failure, else its fallback", async () => {
    h.scenario("spec", [failed(0.01, "Credit balance is too low")]);
    h.store().setState({ idea: "Café orders" });
    await h.runs().startSpec("en");
    expect(state()).toMatchObject({ status: "error", error: "Credit balance is too low", costUsd: 0.01 });
  });

  it("posts a feasible spec for remote approval and polls it; an infeasible one is not posted", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      h.specScenario(staticSpec);
      h.store().setState({ idea: "Café orders" });
      await h.runs().startSpec("en");
      const id = state().decisionClientId as string;
      expect(id).toMatch(/^[0-9a-f-]{36}$/);
      const decision = await waitFor(() => h.service().backend.decision(id));
      expect(decision).toMatchObject({ kind: "spec_approval", idea: "Café orders", status: "pending" });
      expect(decision.spec).not.toContain("```json");
      expect(decision.spec).toContain("# Café orders");

      // Starting again from the review cancels the waiting decision.
      h.specScenario({ ...staticSpec, feasibility: "no", feasibilityNote: "Not in the browser." });
      await h.runs().startSpec("en");
      await waitFor(() => h.service().backend.decision(id)?.status === "cancelled");
      expect(state()).toMatchObject({ status: "review-spec", feasibility: "no", decisionClientId: null });
      expect(h.service().requests.filter((r) => r.path === "/api/decisions" && r.method === "POST")).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("changes nothing when it was reset while the agent wrote the spec", async () => {
    h.scenario("spec", [["sleep", "1"], result(0.1, specMarkdown(staticSpec).replace(/\n/g, " "))]);
    h.store().setState({ idea: "Café orders" });
    const running = h.runs().startSpec("en");
    await waitFor(() => state().status === "spec");
    state().reset();
    await running;
    expect(state()).toMatchObject({ status: "idle", spec: null, projectDir: null, costUsd: 0 });
  });
});

describe("a build without a backend", () => {
  it("builds, repairs a failing test with exactly two fix runs, reviews on the other model and saves the product", async () => {
    const projectDir = inReview(staticSpec);
    h.scenario("scaffold", [["system"], ["copy", fixture("healing"), "."], ["text", "[NIRAB-STEP 2]"], result(1.5, "The menu and the order form work.")]);
    h.scenario("fix-test", [["write", "notes.txt", "looked at it"], result(0.3, "Checked the totals.")], 1);
    h.scenario("fix-test", [["write", "fix.marker", "fixed"], result(0.4, "Fixed the order total.")], 2);
    h.scenario("review", [clean]);
    await h.runs().confirmBuild("en");

    const s = state();
    expect(s).toMatchObject({
      status: "done",
      testStatus: "pass",
      testDetail: null,
      regressionSignal: "ok",
      reviewResult: { verdict: "clean", summary: "Looks solid.", count: 0 },
      summary: "The menu and the order form work.",
      planStep: 4,
      scaffoldResult: null,
      scaffoldPasses: 0,
      error: null,
    });
    // Every agent run counts, the review's too.
    expect(s.costUsd).toBeCloseTo(0.12 + 1.5 + 0.3 + 0.4 + 0.2, 10);
    expect(localStorage.getItem(buildResumeKey)).toBeNull();

    const runs = h.agentRuns().map((run) => [run.scenario, modelOf(run.args)]);
    expect(runs).toEqual([
      ["scaffold 1", defaultModel],
      ["fix-test 1", defaultModel],
      ["fix-test 2", defaultModel],
      ["review 1", strongModel],
    ]);
    expect(h.scenarioRuns("fix-test")[0].stdin).toContain("order total is wrong: expected 12, got 8");
    expect(h.scenarioRuns("review")[0].args).toContain("Read,Glob,Grep,LS");

    const [record] = useProjectsStore.getState().projects;
    expect(record).toMatchObject({
      id: s.buildClientId,
      idea: "Café orders",
      projectDir,
      testStatus: "pass",
      regressionSignal: "ok",
      reviewVerdict: "clean",
      reviewSummary: "Looks solid.",
      reviewSeverity: null,
      hasBackend: false,
      appliedMigrations: [],
    });
    expect(record.costUsd).toBeCloseTo(s.costUsd, 10);
    expect(s.currentProjectId).toBe(record.id);
    expect(h.service().requests.filter((r) => r.path.startsWith("/api/backend"))).toEqual([]);
  }, 60000);

  it("saves a product whose tests still fail after two fix runs, after the review", async () => {
    inReview(staticSpec);
    h.scenario("scaffold", [["copy", fixture("healing"), "."], result(1)]);
    h.scenario("fix-test", [result(0.2, "Tried.")]);
    h.scenario("review", [clean]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "done", testStatus: "fail" });
    expect(state().testDetail).toContain("order total is wrong");
    expect(h.scenarioRuns("fix-test")).toHaveLength(2);
    expect(h.scenarioRuns("review")).toHaveLength(1);
    expect(useProjectsStore.getState().projects[0].testStatus).toBe("fail");
    // The done view's line goes with the saved product, to be shown again once it is reopened.
    const line = "FAIL the order total is repaired: order total is wrong: expected 12, got 8";
    expect(state().testFailingLine).toBe(line);
    expect(useProjectsStore.getState().projects[0].testFailingLine).toBe(line);
  }, 60000);

  it("ends the review loop when its fix run fails, keeping the first review", async () => {
    inReview(staticSpec);
    h.scenario("scaffold", [["copy", fixture("healing"), "."], ["write", "fix.marker", "x"], result(1)]);
    h.scenario("review", [verdict({ verdict: "issues", severity: "high", summary: "The form loses input.", count: 1 })]);
    h.scenario("review-fix", [failed(0.25)]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "done", reviewResult: { verdict: "issues", severity: "high", summary: "The form loses input." } });
    expect(h.scenarioRuns("review")).toHaveLength(1);
    expect(state().costUsd).toBeCloseTo(0.12 + 1 + 0.2 + 0.25, 10);
    expect(useProjectsStore.getState().projects[0]).toMatchObject({ reviewVerdict: "issues", reviewSeverity: "high" });
  }, 60000);

  it.each([
    ["en", "[review] the review could not run: the sandbox could not be made"],
    ["tr", "[inceleme] inceleme çalışamadı: the sandbox could not be made"],
  ] as const)("saves a review that could not run as not reviewed, its error in the %s build log, with no review fix", async (lang, line) => {
    inReview(staticSpec);
    h.scenario("scaffold", [["copy", fixture("healing"), "."], ["write", "fix.marker", "x"], result(1)]);
    h.scenario("review", [failed(0.05, "the sandbox could not be made")]);
    await h.runs().confirmBuild(lang);
    expect(state()).toMatchObject({ status: "done", testStatus: "pass", reviewResult: { verdict: "failed", summary: "" } });
    expect(state().reviewResult).not.toHaveProperty("severity");
    expect(state().buildLog).toContainEqual({ kind: "message", text: line });
    expect(h.agentRuns().map((r) => r.scenario)).toEqual(["scaffold 1", "review 1"]);
    expect(useProjectsStore.getState().projects[0]).toMatchObject({ reviewVerdict: "failed", reviewSeverity: null });
  }, 60000);

  it("after a review fix runs the tests again and reviews once more", async () => {
    inReview(staticSpec);
    h.scenario("scaffold", [["copy", fixture("healing"), "."], ["write", "fix.marker", "x"], result(1)]);
    h.scenario("review", [verdict({ verdict: "issues", severity: "low", summary: "Missing alt text.", count: 2 })], 1);
    h.scenario("review", [clean], 2);
    h.scenario("review-fix", [["edit", "src/title.txt", "Kafe", "Kahve"], result(0.5, "Added the texts.")]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "done", testStatus: "pass", reviewResult: { verdict: "clean" } });
    expect(h.agentRuns().map((r) => r.scenario)).toEqual(["scaffold 1", "review 1", "review-fix 1", "review 2"]);
    expect(h.children().started.filter((c) => c.program === "npm").map((c) => c.args.join(" "))).toEqual([
      "run build",
      "test",
      "run build",
      "test",
    ]);
  }, 60000);

  it("marks a product without real tests as hollow, with a note in the build log", async () => {
    inReview(staticSpec);
    h.scenario("scaffold", [["copy", fixture("no-test"), "."], result(1)]);
    h.scenario("review", [clean]);
    await h.runs().confirmBuild("tr");
    expect(state().testDetail).toBe(null);
    expect(state()).toMatchObject({ status: "done", testStatus: "pass", regressionSignal: "hollow" });
    expect(state().buildLog.at(-1)).toEqual({
      kind: "message",
      text: "[regresyon] kalkan yok: üründe test bulunamadı (yalnız derleme doğrulanıyor).",
    });
    expect(useProjectsStore.getState().projects[0].regressionSignal).toBe("hollow");
  }, 60000);

  it("turns a live key in .env.local into a critical review", async () => {
    inReview(staticSpec);
    const key = ["sk", "live", "51Habc0123456789XYZ"].join("_");
    h.scenario("scaffold", [["copy", fixture("healing"), "."], ["write", "fix.marker", "x"], ["append", ".env.local", `STRIPE_KEY=${key}`], result(1)]);
    h.scenario("review", [clean]);
    await h.runs().confirmBuild("en");
    expect(state().reviewResult).toEqual({
      verdict: "issues",
      severity: "critical",
      count: 1,
      summary: "An API key is embedded in your product's code where anyone could see it — I need to move it to a secure server side before publishing.",
    });
    expect(useProjectsStore.getState().projects[0]).toMatchObject({ reviewVerdict: "issues", reviewSeverity: "critical" });
  }, 60000);

  it("ends in the agent's error when a pass fails, keeping the resume record", async () => {
    inReview(staticSpec);
    h.scenario("scaffold", [failed(0.4, "Tool use failed")]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "error", error: "Tool use failed", scaffoldPasses: 1, scaffoldCostUsd: 0.4 });
    // The failed pass was paid for: the total shown with the error holds it.
    expect(state().costUsd).toBeCloseTo(0.12 + 0.4, 10);
    // The resume record stays, so that the founder can continue later.
    expect(JSON.parse(localStorage.getItem(buildResumeKey) ?? "null")).toMatchObject({ scaffoldPasses: 1 });
  }, 60000);
});

describe("the scaffold budget", () => {
  it.each([
    [11.99, 7, 12, true],
    [12, 0, 12, false],
    [12.01, 1, 12, false],
    [0, 8, 12, false],
    [23.99, 7, 24, true],
    [24, 3, 24, false],
  ])("with %f USD spent in %i passes of a %i USD budget another pass is allowed: %s", (spent, passes, budget, expected) => {
    expect(canContinueScaffold(spent, passes, budget)).toBe(expected);
  });

  it.each([
    [defaultModel, 5.99, 3, 12, true],
    [defaultModel, 6, 3, 12, false],
    [defaultModel, 1, 8, 12, false],
    [defaultModel, 1, 7, 12, true],
    [strongModel, 0, 0, 24, false],
  ])("a stuck pass of %s at %f USD after %i passes (budget %i) is retried stronger: %s", (model, spent, passes, budget, expected) => {
    expect(canRetryStronger(model, spent, passes, budget)).toBe(expected);
  });

  it.each([
    [2.5, 5],
    [1, 8],
  ])("at %f USD a pass that always hits the turn limit makes %i passes, then stops at the budget", async (cost, passes) => {
    inReview(staticSpec);
    h.scenario("scaffold", [maxTurns(cost)]);
    h.scenario("continue", [maxTurns(cost)]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "error", error: "claude-budget-reached", scaffoldPasses: passes });
    expect(h.agentRuns().map((r) => r.scenario?.split(" ")[0])).toEqual(["scaffold", ...Array(passes - 1).fill("continue")]);
    expect(localStorage.getItem(buildResumeKey)).toBeNull();
    expect(useProjectsStore.getState().projects).toEqual([]);
  }, 60000);

  it("gives a best-quality build twice the budget and never a stronger-model retry", async () => {
    inReview(staticSpec, { buildQuality: "best" });
    h.scenario("scaffold", [...stuckLoop(2)]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "error", error: "claude-stuck-loop" });
    expect(h.agentRuns().map((r) => modelOf(r.args))).toEqual([strongModel]);
  }, 60000);

  it("counts passes of a best build against 24 USD", async () => {
    inReview(staticSpec, { buildQuality: "best" });
    h.scenario("scaffold", [maxTurns(5)]);
    h.scenario("continue", [maxTurns(5)]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ error: "claude-budget-reached", scaffoldPasses: 5, scaffoldCostUsd: 25 });
    expect(state().costUsd).toBeCloseTo(0.12 + 25, 10);
  }, 60000);

  it("retries a stuck pass once with the stronger model below half the budget, which then builds everything", async () => {
    inReview(staticSpec);
    h.scenario("scaffold", stuckLoop(5));
    h.scenario("continue", [["copy", fixture("healing"), "."], ["write", "fix.marker", "x"], result(1, "Built on retry.")]);
    h.scenario("review", [clean]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "done", summary: "Built on retry." });
    expect(state().buildLog.some((e) => e.kind === "message" && e.text === "[model] retrying with a stronger model…")).toBe(true);
    // The review runs on the model that did not build: after the switch, the default one.
    expect(h.agentRuns().map((r) => [r.scenario, modelOf(r.args)])).toEqual([
      ["scaffold 1", defaultModel],
      ["continue 1", strongModel],
      ["review 1", defaultModel],
    ]);
    expect(state().costUsd).toBeCloseTo(0.12 + 6 + 0.2, 10);
  }, 60000);

  it("does not retry a stuck pass at 7 USD of a 12 USD budget", async () => {
    inReview(staticSpec);
    h.scenario("scaffold", stuckLoop(7));
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "error", error: "claude-stuck-loop", scaffoldPasses: 1 });
    expect(h.agentRuns()).toHaveLength(1);
  }, 60000);
});

describe("a build with a backend", () => {
  function backendProduct(extra: string[][] = [], unsafe = true) {
    return [
      ["copy", fixture("healing"), "."],
      ["write", "fix.marker", "x"],
      ["write", "supabase/migrations/0001_init.sql", "create table if not exists orders (id uuid primary key, user_id uuid);"],
      ["write", "supabase/migrations/0002_menu.sql", "create table if not exists menu_item (id uuid primary key);"],
      ...(unsafe ? [["write", "supabase/migrations/0003_bad..sql", "drop table orders;"]] : []),
      ["write", "supabase/functions/checkout/index.ts", 'const key = Deno.env.get("STRIPE_SECRET_KEY");'],
      ...extra,
      result(2, "Orders are saved now."),
    ];
  }

  // The record lists every migration file of the folder, sent or not: a change run sends only the
  // files missing from it, so an unsafe name left out would fail every later change.
  it.each([
    ["with an unsafe file name", true, ["0001_init.sql", "0002_menu.sql", "0003_bad..sql"]],
    ["with safe file names only", false, ["0001_init.sql", "0002_menu.sql"]],
  ])("provisions, writes .env.local, sends only the safe migrations, records every listed one, deploys functions and sends the heartbeat (%s)", async (_case, unsafe, recorded) => {
    h.service().backend.provisionPolls = 1;
    const projectDir = inReview(backendSpec);
    h.scenario("scaffold", backendProduct([], unsafe));
    h.scenario("review", [clean]);
    const building = h.runs().confirmBuild("en");
    await building;
    const s = state();
    expect(s).toMatchObject({ status: "done", hasBackend: true, requiredSecrets: ["STRIPE_SECRET_KEY"], edgePayments: true });
    const backend = h.service().backend.get(s.buildClientId as string);
    expect(readFileSync(path.join(projectDir, ".env.local"), "utf8")).toBe(`VITE_SUPABASE_URL=${backend?.url}\nVITE_SUPABASE_ANON_KEY=${backend?.anonKey}\n`);
    expect(backend?.sql).toEqual([
      "create table if not exists orders (id uuid primary key, user_id uuid);\n\ncreate table if not exists menu_item (id uuid primary key);",
    ]);
    expect(backend?.functions).toMatchObject([{ slug: "checkout", verifyJwt: true }]);
    const [record] = useProjectsStore.getState().projects;
    expect(record).toMatchObject({ hasBackend: true, edgePayments: true, appliedMigrations: recorded });
    const provisions = h.service().requests.filter((r) => r.path === "/api/backend/provision");
    expect(provisions).toHaveLength(2);
    expect(JSON.parse(provisions[0].body)).toEqual({ clientId: s.buildClientId, auth: { anonymous: false }, productName: "" });
    await waitFor(() => h.service().backend.get(s.buildClientId as string)?.heartbeats === 1);
    // The agent was told where the backend section is, not the secrets themselves.
    expect(h.scenarioRuns("scaffold")[0].stdin).toContain("Data types: order, menu_item");
  }, 60000);

  it("asks for an account when the spec wants a backend and no token is stored", async () => {
    useAuthStore.setState({ nirabToken: null, mode: "local" });
    inReview(backendSpec);
    await h.runs().confirmBuild("tr");
    expect(state()).toMatchObject({ status: "error", error: "Veri/giriş için Nirab hesabı gerekli." });
    expect(h.agentRuns()).toEqual([]);
  }, 60000);

  it("writes nirab-error.log when provisioning fails and shows the service's sentence", async () => {
    h.service().route("POST", "/api/backend/provision", () => ({ status: 429, json: { error: "backend_limit" } }));
    const projectDir = inReview(backendSpec);
    await h.runs().confirmBuild("en");
    expect(state().status).toBe("error");
    expect(state().error).toMatch(/^You’ve reached the limit of database-backed apps/);
    const log = readFileSync(path.join(projectDir, "nirab-error.log"), "utf8").split("\n");
    expect(log.slice(0, 3)).toEqual(["step=provision", "name=Error", "message=backend_limit (429)"]);
    expect(log[3]).toMatch(/^stack=/);
  }, 60000);

  it("stops when the spec names entities but no migration was written", async () => {
    inReview(backendSpec);
    h.scenario("scaffold", [["copy", fixture("healing"), "."], result(1.2)]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "error", error: "Data structure was not generated, please retry." });
    // The scaffold that ended before the stop counts in the total at once.
    expect(state().costUsd).toBeCloseTo(0.12 + 1.2, 10);
  }, 60000);

  it("reports a migration refused for a missing backend with its code", async () => {
    inReview(backendSpec);
    h.scenario("scaffold", backendProduct());
    h.service().route("POST", "/api/backend/migrate", () => ({ status: 404, json: {} }));
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "error", error: "backend-missing" });
  }, 60000);

  it("queues the backend of a build stopped at the budget for deletion", async () => {
    inReview(backendSpec);
    h.scenario("scaffold", [maxTurns(6)]);
    h.scenario("continue", [maxTurns(6)]);
    await h.runs().confirmBuild("en");
    const id = state().buildClientId as string;
    expect(state().error).toBe("claude-budget-reached");
    await waitFor(() => h.service().backend.get(id)?.deleted === true);
    // The queue lets the entry go once the deletion's answer has come back, a moment later.
    await waitFor(() => useTeardownQueueStore.getState().pending.length === 0);
  }, 60000);
});

describe("the loops at a run's guard", () => {
  // A product folder with failing tests, as a change left it.
  function failingProduct() {
    const folder = path.join(h.projectsBase(), `shop-${Math.random().toString(36).slice(2, 6)}`);
    cpSync(fixture("healing"), folder, { recursive: true });
    return folder;
  }
  const npmRuns = () => h.children().started.filter((c) => c.program === "npm").map((c) => c.args.join(" "));
  // The guard answers in turn, then lets everything through; it records each question.
  function guard(answers: boolean[]) {
    const asked: number[] = [];
    const events: unknown[] = [];
    const context = {
      isCurrent: () => true,
      toolScope: "edit" as const,
      mayRun: async () => {
        asked.push(asked.length + 1);
        return answers.shift() ?? true;
      },
      onAgentEvent: (event: unknown) => events.push(event),
    };
    return { context, asked, events };
  }

  it.each<[string, boolean[], (folder: string, g: ReturnType<typeof guard>) => Promise<{ held?: boolean }>, string[], string[]]>([
    ["the tests, held before the first build", [false], (folder, g) => h.runs().testAndHeal(folder, "en", defaultModel, g.context), [], []],
    [
      "the tests, held between the failing tests and their fix (the tests wrote the folder)",
      [true, false],
      (folder, g) => h.runs().testAndHeal(folder, "en", defaultModel, g.context),
      ["run build", "test"],
      [],
    ],
    [
      "the tests, held after a fix run wrote",
      [true, true, false],
      (folder, g) => h.runs().testAndHeal(folder, "en", defaultModel, g.context),
      ["run build", "test"],
      ["fix-test 1"],
    ],
    [
      "the review, held before its agent starts",
      [false],
      (folder, g) => h.runs().reviewAndFix("# Shop", folder, "en", { hasBackend: false, hasStorage: false, hasPayments: false, isMultiplayer: false, isAdmin: false }, { status: "pass" }, defaultModel, g.context),
      [],
      [],
    ],
    [
      "the review, held before it looks again after its fix's tests",
      [true, true, false],
      (folder, g) => {
        // The tests pass once the marker is there; the first review finds something to fix.
        writeFileSync(path.join(folder, "fix.marker"), "x");
        h.scenario("review", [verdict({ verdict: "issues", severity: "low", summary: "Missing alt text.", count: 1 })], 1);
        h.scenario("review-fix", [["write", "notes.txt", "alt texts"], result(0.2, "Added the texts.")]);
        return h.runs().reviewAndFix("# Shop", folder, "en", { hasBackend: false, hasStorage: false, hasPayments: false, isMultiplayer: false, isAdmin: false }, { status: "pass" }, defaultModel, g.context);
      },
      ["run build", "test"],
      ["review 1", "review-fix 1"],
    ],
  ])("stop %s: nothing more runs", async (_name, answers, loop, npm, agents) => {
    const folder = failingProduct();
    h.scenario("fix-test", [["write", "notes.txt", "looked"], result(0.3, "Looked.")]);
    h.scenario("review", [clean]);
    const g = guard(answers);
    const done = await loop(folder, g);
    expect(done.held).toBe(true);
    expect(npmRuns()).toEqual(npm);
    expect(h.agentRuns().map((run) => run.scenario)).toEqual(agents);
  }, 60000);

  it.each<[string, boolean, { unattended: boolean } | undefined]>([
    ["an unattended loop's may not run outside the sandbox", true, { unattended: true }],
    ["a founder's loop's narrow nothing", false, undefined],
  ])("narrows the agent runs of the fixes and the review as the loop runs: %s", async (_name, unattended, narrowed) => {
    const folder = failingProduct();
    h.scenario("fix-test", [result(0.3, "Fixed.")]);
    h.scenario("review", [clean]);
    const context = { isCurrent: () => true, toolScope: "edit" as const, ...(unattended ? { unattended: true } : {}) };
    await h.runs().testAndHeal(folder, "en", defaultModel, context);
    await h.runs().reviewAndFix("# Shop", folder, "en", { hasBackend: false, hasStorage: false, hasPayments: false, isMultiplayer: false, isAdmin: false }, { status: "pass" }, defaultModel, context);
    const agents = h.children().started.filter((c) => c.program === "claude");
    const scenarios = h.agentRuns().map((run) => run.scenario?.split(" ")[0]);
    expect(new Set(scenarios)).toEqual(new Set(["fix-test", "review"]));
    expect(agents).toHaveLength(scenarios.length);
    for (const agent of agents) expect((agent.sandbox as { unattended?: boolean }).unattended).toBe(narrowed?.unattended);
  }, 60000);

  it("asks the guard after a fix run that failed too, and hands it the fix run's events", async () => {
    const folder = failingProduct();
    h.scenario("fix-test", [["write", "package.json", "{}"], failed(0.2)]);
    const g = guard([true, true, false]);
    const done = await h.runs().testAndHeal(folder, "en", defaultModel, g.context);
    expect(done).toMatchObject({ held: true, smoke: { status: "fail" } });
    expect(done.healCost).toBeCloseTo(0.2, 10);
    expect(g.asked).toEqual([1, 2, 3]);
    expect(JSON.stringify(g.events)).toContain(`"file_path":"${folder}/package.json"`);
    expect(npmRuns()).toEqual(["run build", "test"]);
  }, 60000);
});

describe("where the loops run the product's code", () => {
  function product(name: string) {
    const folder = path.join(h.projectsBase(), `${name}-${Math.random().toString(36).slice(2, 6)}`);
    cpSync(fixture(name), folder, { recursive: true });
    return folder;
  }
  const npmRuns = () => h.children().started.filter((c) => c.program === "npm").map((c) => ({ args: c.args.join(" "), sandbox: c.sandbox }));
  const context = (unattended: boolean) => ({ isCurrent: () => true, ...(unattended ? { unattended: true } : {}) });
  const marks = (folder: string) => ["product-install-script-ran", "package-install-script-ran"].filter((mark) => existsSync(path.join(folder, mark)));

  it.each<[string, boolean, { network: boolean; unattended: boolean } | undefined]>([
    ["a founder's build and tests narrow nothing (and keep the network)", false, undefined],
    ["an unattended run's have no network and may not run outside it", true, { network: false, unattended: true }],
  ])("in the sandbox: %s", async (_name, unattended, sandbox) => {
    const folder = product("cafe");
    const done = await h.runs().testAndHeal(folder, "en", defaultModel, context(unattended));
    expect(done).toEqual({ smoke: { status: "pass" }, healCost: 0 });
    expect(npmRuns()).toEqual([
      { args: "run build", sandbox },
      { args: "test", sandbox },
    ]);
    expect(noticeShown(useSandboxNotice.getState())).toBe(false);
  }, 60000);

  it("where the sandbox cannot be made, holds an unattended run before anything runs, and runs a founder's without it, the word standing", async () => {
    forgetSandboxForTests();
    h.bridge().handle("sandbox_status", { available: false, kind: "missing", reason: "bwrap: No such file or directory" });
    const folder = product("cafe");
    expect(await h.runs().testAndHeal(folder, "en", defaultModel, context(true))).toEqual({
      smoke: { status: "skipped" },
      healCost: 0,
      held: true,
      heldFor: "sandbox",
    });
    expect(npmRuns()).toEqual([]);
    expect(noticeShown(useSandboxNotice.getState())).toBe(true);

    expect(await h.runs().testAndHeal(folder, "en", defaultModel, context(false))).toEqual({ smoke: { status: "pass" }, healCost: 0 });
    expect(npmRuns()).toEqual([
      { args: "run build", sandbox: undefined },
      { args: "test", sandbox: undefined },
    ]);
    expect(noticeShown(useSandboxNotice.getState())).toBe(true);
    // A no is asked again by each run (a probe may have failed on a busy machine).
    expect(h.bridge().callsOf("sandbox_status")).toHaveLength(2);
  }, 60000);

  it("installs an unattended run's missing packages from the cache alone, running no install script, before its build", async () => {
    const folder = product("vendored-deps");
    const done = await h.runs().testAndHeal(folder, "en", defaultModel, context(true));
    expect(done).toEqual({ smoke: { status: "pass" }, healCost: 0 });
    const sandbox = { network: false, unattended: true };
    expect(npmRuns()).toEqual([
      { args: "ci --offline --ignore-scripts --no-audit --no-fund", sandbox },
      { args: "run build", sandbox },
      { args: "test", sandbox },
    ]);
    expect(marks(folder)).toEqual([]);
    expect(readFileSync(path.join(folder, "dist/index.html"), "utf8")).toContain("Hello, shop!");
    // Installed now: the next loop installs nothing.
    await h.runs().testAndHeal(folder, "en", defaultModel, context(true));
    expect(npmRuns().map((run) => run.args)).toEqual(["ci --offline --ignore-scripts --no-audit --no-fund", "run build", "test", "run build", "test"]);
  }, 60000);

  it("tells the run's guard once its own install from the cache is done, before the build, and not when nothing was installed", async () => {
    const folder = product("vendored-deps");
    const told: string[][] = [];
    const guarded = { ...context(true), installed: async () => void told.push(npmRuns().map((run) => run.args)) };
    await h.runs().testAndHeal(folder, "en", defaultModel, guarded);
    expect(told).toEqual([["ci --offline --ignore-scripts --no-audit --no-fund"]]);
    await h.runs().testAndHeal(folder, "en", defaultModel, guarded);
    expect(told).toHaveLength(1);
  }, 60000);

  it("holds an unattended run whose missing packages cannot be installed without the network, building nothing", async () => {
    const folder = product("vendored-deps");
    // Without a lockfile npm would have to ask the registry what to install.
    rmSync(path.join(folder, "package-lock.json"));
    const done = await h.runs().testAndHeal(folder, "en", defaultModel, context(true));
    expect(done).toEqual({ smoke: { status: "skipped" }, healCost: 0, held: true, heldFor: "packages" });
    expect(npmRuns().map((run) => run.args)).toEqual(["ci --offline --ignore-scripts --no-audit --no-fund"]);
    expect(existsSync(path.join(folder, "dist"))).toBe(false);
    expect(marks(folder)).toEqual([]);
  }, 60000);

  it("leaves a founder's run to install nothing: a product without its packages fails its build as it is", async () => {
    const folder = product("vendored-deps");
    h.scenario("fix-build", [failed(0.1)]);
    const done = await h.runs().testAndHeal(folder, "en", defaultModel, context(false));
    expect(done).toMatchObject({ smoke: { status: "fail", kind: "build" } });
    expect(npmRuns()).toEqual([{ args: "run build", sandbox: undefined }]);
    expect(h.agentRuns().map((run) => run.scenario)).toEqual(["fix-build 1"]);
  }, 60000);
});

describe("cancelling and resuming", () => {
  it("stops the agent of a cancelled scaffold, changes nothing afterwards and queues its backend", async () => {
    inReview(backendSpec);
    h.scenario("scaffold", [["system"], ["hang"]]);
    const building = h.runs().confirmBuild("en");
    await waitFor(() => state().buildPid !== null && h.scenarioRuns("scaffold").length === 1);
    const id = state().buildClientId as string;
    state().cancelBuild();
    await building;
    expect(state()).toMatchObject({ status: "idle", idea: "Café orders", buildClientId: null, spec: null });
    expect(useTeardownQueueStore.getState().pending).toEqual([id]);
    expect(localStorage.getItem(buildResumeKey)).toBeNull();
    expect(useProjectsStore.getState().projects).toEqual([]);
  }, 60000);

  it("stops a running npm test when the build is cancelled", async () => {
    const projectDir = inReview(staticSpec);
    writeFileSync(path.join(projectDir, "slow.mjs"), "setTimeout(() => {}, 60000);\n");
    h.scenario("scaffold", [
      ["copy", fixture("healing"), "."],
      ["write", "package.json", '{"scripts":{"build":"node -e 0","test":"node slow.mjs"}}'],
      result(1),
    ]);
    const building = h.runs().confirmBuild("en");
    await waitFor(() => h.children().started.some((c) => c.args[0] === "test"));
    const testRun = h.children().started.find((c) => c.args[0] === "test");
    expect(state().buildPid).toBe(testRun?.pid);
    const startedAt = Date.now();
    state().cancelBuild();
    await building;
    await h.children().settled();
    expect(Date.now() - startedAt).toBeLessThan(20000);
    expect(state().status).toBe("idle");
  }, 60000);

  it("stops at once a program whose pid comes after its run was given up", async () => {
    const projectDir = inReview(staticSpec);
    writeFileSync(path.join(projectDir, "slow.mjs"), "setTimeout(() => {}, 60000);\n");
    writeFileSync(path.join(projectDir, "package.json"), '{"scripts":{"build":"node slow.mjs","test":"node -e 0"}}');
    // A cancel landed before the build's program started: the run is no longer current.
    const healed = h.runs().testAndHeal(projectDir, "en", "claude-opus-5", { isCurrent: () => false });
    await waitFor(() => h.children().started.some((c) => c.args.join(" ") === "run build"));
    const build = h.children().started.find((c) => c.args.join(" ") === "run build");
    await waitFor(() => h.bridge().callsOf("kill_process").length > 0);
    expect(h.bridge().callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: build?.pid }]);
    await healed;
    await h.children().settled();
    expect(state().buildPid).toBe(null);
  }, 60000);

  it("restarts into interrupted and continues without a second provisioning, keeping the product id", async () => {
    inReview(backendSpec);
    h.scenario("scaffold", [maxTurns(2)], 1);
    h.scenario("continue", [failed(0.5, "Connection lost")], 1);
    await h.runs().confirmBuild("en");
    const id = state().buildClientId as string;
    expect(state()).toMatchObject({ status: "error", scaffoldPasses: 2, scaffoldPartial: true, backendProvisioned: true });

    h.restart();
    expect(state()).toMatchObject({ status: "interrupted", buildClientId: id, backendProvisioned: true, scaffoldPartial: true, scaffoldPasses: 2 });
    h.scenario("continue", [...backendProductSteps(), result(1, "Finished it.")], 2);
    h.scenario("review", [clean]);
    await h.runs().confirmBuild("en");
    expect(state()).toMatchObject({ status: "done", summary: "Finished it.", buildClientId: id });
    expect(h.service().requests.filter((r) => r.path === "/api/backend/provision")).toHaveLength(1);
    expect(useProjectsStore.getState().projects[0].id).toBe(id);
    // Both earlier passes and the last one count.
    expect(state().costUsd).toBeCloseTo(0.12 + 2 + 0.5 + 1 + 0.2, 10);
  }, 60000);

  it("queues the backend of an unfinished build that a new spec replaces", async () => {
    inReview(backendSpec, { status: "interrupted", buildClientId: "unfinished", hasBackend: true, backendProvisioned: true });
    h.specScenario(staticSpec);
    h.store().setState({ idea: "Something else" });
    await h.runs().startSpec("en");
    expect(state().status).toBe("review-spec");
    const deletion = await waitFor(() => h.service().requests.find((r) => r.method === "POST" && r.path === "/api/backend/delete"));
    expect(JSON.parse(deletion.body)).toEqual({ clientId: "unfinished" });
  });

  it("starts in the budget error when the stored partial scaffold has no budget left", () => {
    const projectDir = inReview(staticSpec);
    saveBuildResume({ ...state(), buildClientId: "b-1", projectDir, scaffoldPartial: true, scaffoldCostUsd: 12.5, scaffoldPasses: 5 });
    h.restart();
    expect(state()).toMatchObject({ status: "error", error: "claude-budget-reached", projectDir });
    expect(localStorage.getItem(buildResumeKey)).toBeNull();
  });

  it("lets a remote approval start the build and keeps a desktop click from starting a second", async () => {
    inReview(staticSpec, { decisionClientId: "d-1" });
    h.scenario("scaffold", [["copy", fixture("healing"), "."], ["write", "fix.marker", "x"], result(1)]);
    h.scenario("review", [clean]);
    await Promise.all([h.runs().confirmBuild("en", { remote: true }), h.runs().confirmBuild("en")]);
    expect(state().status).toBe("done");
    expect(h.scenarioRuns("scaffold")).toHaveLength(1);
    // A remote approval is not reported back as a desktop approval.
    expect(h.service().requests.filter((r) => r.method === "PATCH")).toEqual([]);
  }, 60000);
});

function backendProductSteps(): string[][] {
  return [
    ["copy", fixture("healing"), "."],
    ["write", "fix.marker", "x"],
    ["write", "supabase/migrations/0001_init.sql", "create table if not exists orders (id uuid);"],
  ];
}

async function waitFor<T>(probe: () => T, timeout = 15000): Promise<NonNullable<T>> {
  const end = Date.now() + timeout;
  for (;;) {
    const value = probe();
    if (value) return value as NonNullable<T>;
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
