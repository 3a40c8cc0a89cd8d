// From an idea to a saved product in the real window: the spec run and the build run driven
// through the build store, with the fake coding agent writing real files, the product's real
// `npm run build` and `npm test`, and the stand-in web service provisioning, migrating, deploying
// and approving. Also the budget of scaffold passes, the resume after the application was killed,
// a remote approval and the secret scan.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { isAlive, makeProfile, sleep, waitFor } from "./harness.mjs";
import { acceptPolicy, cleanReview as clean, fakeAgent, specBlock, launchWorkspace, productFixtures as fixtures, result, shown, signIn as signInWith } from "./workspace_support.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_5d1e2f3a4b";
const hooks = "const build = window.__nirabTest.build; const store = build.useBuildStore;";

const staticBlock = { ...specBlock, plan: ["Show the menu", "Take an order", "Confirm the order"] };
const backendBlock = { ...staticBlock, backend: true, entities: ["order"], auth: ["email"] };

const maxTurns = (cost) => ["result", "error_max_turns", String(cost), "40", "true", ""];

const launch = (service, agent, profile) => launchWorkspace({ service, agent, profile });
const signIn = (app) => signInWith(app, token);

const provisionPosts = (service) => service.requests.filter((r) => r.method === "POST" && r.path === "/api/backend/provision").length;

const status = (app) => app.run(`${hooks} const s = store.getState(); return { status: s.status, error: s.error };`);

async function waitForStatus(app, wanted, timeout = 120000) {
  let last;
  await waitFor(
    async () => {
      last = await status(app);
      return wanted.includes(last.status);
    },
    { timeout, interval: 250, what: `status ${wanted.join(" or ")} (last: ${JSON.stringify(last)})` },
  );
  return last;
}

// A spec in review for a new idea, through the spec run itself.
async function specInReview(app, agent, block, idea) {
  agent.spec(block);
  await app.run(`${hooks} store.getState().reset(); store.getState().setIdea(args[0]); await build.startSpec("en", { skipSimilar: true });`, idea);
  const view = await app.run(`${hooks} const s = store.getState(); return { status: s.status, projectDir: s.projectDir, decision: s.decisionClientId, error: s.error };`);
  assert.equal(view.status, "review-spec", JSON.stringify(view));
  return view;
}

describe("from an idea to a saved product", () => {
  let app;
  let service;
  let agent;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    agent.reset();
    app = await launch(service, agent);
    await signIn(app);
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  it("turns an idea into a product folder and a spec in review, posted for remote approval", async () => {
    agent.reset();
    const view = await specInReview(app, agent, backendBlock, "Café orders");
    assert.equal(path.dirname(view.projectDir), path.join(app.profile.home, "NirabProjects"));
    assert.ok(existsSync(view.projectDir));
    const decision = await waitFor(() => service.backend.decision(view.decision), { what: "the posted decision" });
    assert.equal(decision.status, "pending");
    assert.doesNotMatch(decision.spec, /```json/);
  });

  it("builds the confirmed spec: provisions, migrates, runs the real build and tests, heals twice, reviews and saves", async () => {
    agent.reset();
    service.backend.provisionPolls = 2;
    const view = await specInReview(app, agent, backendBlock, "Café orders with a database");
    agent.scenario("scaffold", [
      ["system"],
      ["copy", path.join(fixtures, "healing"), "."],
      ["write", "supabase/migrations/0001_init.sql", "create table if not exists orders (id uuid primary key, user_id uuid);"],
      ["write", "supabase/functions/checkout/index.ts", 'const key = Deno.env.get("STRIPE_SECRET_KEY");'],
      result(1.75, "Orders are saved now."),
    ]);
    agent.scenario("fix-test", [["write", "notes.txt", "checked"], result(0.3, "Looked at the totals.")], 1);
    agent.scenario("fix-test", [["write", "fix.marker", "fixed"], result(0.4, "Fixed the order total.")], 2);
    agent.scenario("review", [clean]);

    await app.run(`${hooks} void build.confirmBuild("en");`);
    const final = await waitForStatus(app, ["done", "error"]);
    assert.equal(final.status, "done", JSON.stringify(final));

    const s = await app.run(`${hooks} const s = store.getState(); return { id: s.buildClientId, testStatus: s.testStatus, review: s.reviewResult, cost: s.costUsd, secrets: s.requiredSecrets, regression: s.regressionSignal, current: s.currentProjectId };`);
    assert.equal(s.testStatus, "pass");
    assert.equal(s.regression, "ok");
    assert.deepEqual(s.review, { verdict: "clean", summary: "Looks solid.", count: 0 });
    assert.deepEqual(s.secrets, ["STRIPE_SECRET_KEY"]);
    // Every run the agent reported: spec, scaffold, the two fixes and the review.
    assert.ok(Math.abs(s.cost - (0.12 + 1.75 + 0.3 + 0.4 + 0.2)) < 1e-9, String(s.cost));

    // Provisioning: asked again every six seconds until the backend turned active.
    const provisions = service.requests.filter((r) => r.path === "/api/backend/provision" && r.method === "POST");
    assert.equal(provisions.length, 3);
    for (let i = 1; i < provisions.length; i++) assert.ok(provisions[i].at - provisions[i - 1].at >= 5900, `poll ${i} came early`);
    const backend = service.backend.get(s.id);
    assert.equal(readFileSync(path.join(view.projectDir, ".env.local"), "utf8"), `VITE_SUPABASE_URL=${backend.url}\nVITE_SUPABASE_ANON_KEY=${backend.anonKey}\n`);
    assert.deepEqual(backend.sql, ["create table if not exists orders (id uuid primary key, user_id uuid);"]);
    assert.deepEqual(backend.functions.map((fn) => fn.slug), ["checkout"]);
    await waitFor(() => service.backend.get(s.id).heartbeats === 1, { what: "the heartbeat" });

    // The desktop approval was reported to the service.
    const patches = service.requests.filter((r) => r.method === "PATCH" && r.path === `/api/decisions/${view.decision}`);
    assert.deepEqual(patches.map((r) => JSON.parse(r.body)), [{ status: "approved" }]);

    // The product's own build ran for real, and exactly two fix runs repaired the test.
    assert.ok(existsSync(path.join(view.projectDir, "dist/index.html")));
    const runs = agent.runs().map((run) => [run.scenario, run.model]);
    assert.deepEqual(runs, [
      ["spec", null],
      ["scaffold", "claude-opus-5"],
      ["fix-test", "claude-opus-5"],
      ["fix-test", "claude-opus-5"],
      ["review", "claude-fable-5"],
    ]);

    const saved = await app.run(`${hooks} return build.useProjectsStore.getState().projects[0];`);
    assert.equal(saved.id, s.id);
    assert.equal(s.current, s.id);
    assert.equal(saved.projectDir, view.projectDir);
    assert.equal(saved.testStatus, "pass");
    assert.equal(saved.reviewVerdict, "clean");
    assert.equal(saved.hasBackend, true);
    assert.equal(saved.edgePayments, true);
    assert.deepEqual(saved.appliedMigrations, ["0001_init.sql"]);
    const stored = await app.execute("return JSON.parse(localStorage.getItem('nirab.projects'));");
    assert.equal(stored.state.projects[0].id, s.id);
    assert.equal(await app.execute("return localStorage.getItem('nirab.build.resume');"), null);
  });

  for (const [cost, passes] of [
    [2.5, 5],
    [1, 8],
  ]) {
    it(`stops a scaffold at ${cost} USD a pass after exactly ${passes} passes with the budget error`, async () => {
      agent.reset();
      await specInReview(app, agent, staticBlock, `A budget test at ${cost}`);
      agent.scenario("scaffold", [maxTurns(cost)]);
      agent.scenario("continue", [maxTurns(cost)]);
      await app.run(`${hooks} void build.confirmBuild("en");`);
      const final = await waitForStatus(app, ["done", "error"]);
      assert.deepEqual(final, { status: "error", error: "claude-budget-reached" });
      const scaffolds = agent.runs().filter((run) => run.scenario === "scaffold" || run.scenario === "continue");
      assert.equal(scaffolds.length, passes);
      assert.equal(await app.execute("return localStorage.getItem('nirab.build.resume');"), null);
    });
  }

  it("starts the build when the decision is approved on the service", async () => {
    agent.reset();
    const view = await specInReview(app, agent, staticBlock, "Approved from the phone");
    agent.scenario("scaffold", [["copy", path.join(fixtures, "healing"), "."], ["write", "fix.marker", "x"], result(1)]);
    agent.scenario("review", [clean]);
    await waitFor(() => service.backend.decision(view.decision), { what: "the posted decision" });
    const patchesBefore = service.requests.filter((r) => r.method === "PATCH").length;
    service.backend.setDecisionStatus(view.decision, "approved");
    const final = await waitForStatus(app, ["done", "error"]);
    assert.equal(final.status, "done", JSON.stringify(final));
    // An approval that came from the service is not sent back to it.
    assert.equal(service.requests.filter((r) => r.method === "PATCH").length, patchesBefore);
  });

  it("hands the agent copies of the pictures the founder picked, and says which one could not be read", async () => {
    agent.reset();
    const view = await specInReview(app, agent, staticBlock, "Café with its own logo");
    // Where the file chooser finds them: a folder of the home that the sandbox hides.
    const pictures = path.join(app.profile.home, "Pictures");
    mkdirSync(pictures, { recursive: true });
    const logo = path.join(pictures, "Logo Kafe.PNG");
    writeFileSync(logo, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x6b, 0x61, 0x66, 0x65]));
    const gone = path.join(pictures, "gone.png");
    // The agent copies the first picture its prompt's brand kit names into the product, as told.
    const copyBrand = [
      'prompt="$NIRAB_FAKE_CLAUDE_DIR/runs/$(ls "$NIRAB_FAKE_CLAUDE_DIR/runs" | sort -n | tail -1)/stdin"',
      "picked=$(awk '/BRAND KIT/ { kit = 1 } kit && /^  - / { print substr($0, 5); exit }' \"$prompt\")",
      'mkdir -p public/assets && cp "$picked" public/assets/logo.png',
    ].join("; ");
    agent.scenario("scaffold", [["copy", path.join(fixtures, "healing"), "."], ["write", "fix.marker", "x"], ["exec", copyBrand], result(1)]);
    agent.scenario("review", [clean]);
    await app.run(`${hooks} store.getState().setReferenceImages(args[0]); store.getState().setBrandImages(args[1]);`, [gone], [logo]);
    await app.run(`${hooks} void build.confirmBuild("en");`);
    const final = await waitForStatus(app, ["done", "error"]);
    assert.equal(final.status, "done", JSON.stringify(final));
    assert.deepEqual([...readFileSync(path.join(view.projectDir, "public/assets/logo.png"))], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x6b, 0x61, 0x66, 0x65]);
    const scaffold = agent.runs().find((run) => run.scenario === "scaffold");
    assert.match(scaffold.stdin, new RegExp(`\\n  - ${view.projectDir}/\\.nirab/picked/brand-1\\.png\\n`));
    assert.doesNotMatch(scaffold.stdin, /Pictures/);
    const log = await app.run(`${hooks} return store.getState().buildLog.map((entry) => JSON.stringify(entry));`);
    assert.ok(
      log.some((entry) => entry.includes(`[picture] ${gone} could not be read (missing, not a file or larger than 20 MB): not given to the agent.`)),
      log.join("\n"),
    );
  });

  // The done view names the test that stayed red; reopened from what was saved, the product says
  // the same, not that some small part could not be fixed.
  it("keeps the line of a test that stayed red with the product, shown again once it is reopened", async () => {
    agent.reset();
    await specInReview(app, agent, staticBlock, "Café orders that stay red");
    agent.scenario("scaffold", [["copy", path.join(fixtures, "healing"), "."], result(1)]);
    agent.scenario("fix-test", [result(0.2, "Tried.")]);
    agent.scenario("review", [clean]);
    await app.run(`${hooks} void build.confirmBuild("en");`);
    const final = await waitForStatus(app, ["done", "error"]);
    assert.equal(final.status, "done", JSON.stringify(final));
    const line = "FAIL the order total is repaired: order total is wrong: expected 12, got 8";
    const said = () => app.execute(`return document.querySelector("[data-still-failing]")?.innerText ?? null;`);
    await acceptPolicy(app);
    await waitFor(() => app.execute(shown("[data-failing-line]")), { what: "the failing test's line" });
    assert.equal(await app.execute(`return document.querySelector("[data-failing-line]").textContent;`), line);
    const afterBuild = await said();

    await app.run(`${hooks} store.getState().reset();`);
    await waitFor(async () => !(await app.execute(shown("[data-still-failing]"))), { what: "the product to close" });
    // As the next start reads it: the stored list.
    await app.run(`${hooks} const stored = JSON.parse(localStorage.getItem("nirab.projects")).state.projects[0]; store.getState().openSaved(stored);`);
    await waitFor(() => app.execute(shown("[data-failing-line]")), { what: "the failing test's line after reopening" });
    assert.equal(await app.execute(`return document.querySelector("[data-failing-line]").textContent;`), line);
    assert.equal(await said(), afterBuild);
    assert.ok(afterBuild.includes(line), afterBuild);
  });

  it("makes the review critical when a live key sits in .env.local", async () => {
    agent.reset();
    await specInReview(app, agent, staticBlock, "A leaky product");
    const key = ["sk", "live", "51Habc0123456789XYZ"].join("_");
    agent.scenario("scaffold", [
      ["copy", path.join(fixtures, "healing"), "."],
      ["write", "fix.marker", "x"],
      ["append", ".env.local", `STRIPE_KEY=${key}`],
      result(1),
    ]);
    agent.scenario("review", [clean]);
    await app.run(`${hooks} void build.confirmBuild("en");`);
    await waitForStatus(app, ["done", "error"]);
    const review = await app.run(`${hooks} return store.getState().reviewResult;`);
    assert.equal(review.verdict, "issues");
    assert.equal(review.severity, "critical");
    assert.doesNotMatch(review.summary, /sk_live/);
    const saved = await app.run(`${hooks} return build.useProjectsStore.getState().projects[0];`);
    assert.equal(saved.reviewSeverity, "critical");
  });

  // The build reads .env.local through a link as the file it leads to, under whatever name.
  it("makes the review critical when .env.local is a link to a file under a plain-looking name that holds a live key", async () => {
    agent.reset();
    const view = await specInReview(app, agent, staticBlock, "A product with a linked env file");
    const key = ["sk", "live", "51Hlinked0123456789XYZ"].join("_");
    agent.scenario("scaffold", [
      ["copy", path.join(fixtures, "healing"), "."],
      ["write", "fix.marker", "x"],
      ["write", "config/env.local", `STRIPE_KEY=${key}`],
      ["exec", "rm -f .env.local && ln -s config/env.local .env.local"],
      result(1),
    ]);
    agent.scenario("review", [clean]);
    await app.run(`${hooks} void build.confirmBuild("en");`);
    await waitForStatus(app, ["done", "error"]);
    assert.equal(readFileSync(path.join(view.projectDir, ".env.local"), "utf8"), `STRIPE_KEY=${key}\n`);
    const review = await app.run(`${hooks} return store.getState().reviewResult;`);
    assert.deepEqual(review, {
      verdict: "issues",
      severity: "critical",
      count: 1,
      summary: "An API key is embedded in your product's code where anyone could see it — I need to move it to a secure server side before publishing.",
    });
  });
});

describe("a build interrupted by a killed application", () => {
  let service;
  let agent;
  let profile;
  let app;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    service.backend.provisionPolls = 0;
    agent = fakeAgent();
    agent.reset();
    profile = makeProfile();
  });

  after(async () => {
    await app?.close({ keepProfile: false });
    await service?.close();
    agent?.cleanup();
    profile.cleanup();
  });

  it("restarts into interrupted and continuing makes no second provision request", async () => {
    app = await launch(service, agent, profile);
    await signIn(app);
    const view = await specInReview(app, agent, backendBlock, "Interrupted orders");
    agent.scenario("scaffold", [["system"], ["sleep", "60"], result(1)]);
    await app.run(`${hooks} void build.confirmBuild("en");`);
    await waitFor(() => agent.runs().some((run) => run.scenario === "scaffold"), { timeout: 30000, what: "the scaffold pass" });
    const before = await app.run(`${hooks} const s = store.getState(); return { id: s.buildClientId, provisioned: s.backendProvisioned };`);
    assert.equal(before.provisioned, true);
    // Give the web view time to write the resume record to disk, then kill it mid-pass.
    await sleep(3000);
    const pid = await app.pid();
    process.kill(pid, "SIGKILL");
    await waitFor(() => !isAlive(pid), { what: "the killed application" });
    agent.killRuns();
    await app.close({ keepProfile: true }).catch(() => {});
    assert.equal(provisionPosts(service), 1);

    app = await launch(service, agent, profile);
    await app.run("const account = window.__nirabTest.account; await account.hydrateCredentials(); await account.fetchServiceConfig();");
    const restarted = await app.run(`${hooks} const s = store.getState(); return { status: s.status, id: s.buildClientId, provisioned: s.backendProvisioned, projectDir: s.projectDir };`);
    assert.deepEqual(restarted, { status: "interrupted", id: before.id, provisioned: true, projectDir: view.projectDir });

    agent.scenario("scaffold", [
      ["copy", path.join(fixtures, "healing"), "."],
      ["write", "fix.marker", "x"],
      ["write", "supabase/migrations/0001_init.sql", "create table if not exists orders (id uuid);"],
      result(1, "Finished after the restart."),
    ]);
    agent.scenario("review", [clean]);
    await app.run(`${hooks} void build.confirmBuild("en");`);
    const final = await waitForStatus(app, ["done", "error"]);
    assert.equal(final.status, "done", JSON.stringify(final));
    assert.equal(provisionPosts(service), 1);
    const saved = await app.run(`${hooks} return build.useProjectsStore.getState().projects[0];`);
    assert.equal(saved.id, before.id);
    assert.deepEqual(service.backend.get(before.id).sql, ["create table if not exists orders (id uuid);"]);
  });
});

describe("the tear-down queue", () => {
  let service;
  let agent;
  let profile;
  let app;
  const deletions = () =>
    service.requests.filter((r) => r.method === "POST" && r.path === "/api/backend/delete").map((r) => JSON.parse(r.body).clientId);
  const queued = () => app.run(`${hooks} const q = build.useTeardownQueueStore.getState(); return { pending: q.pending, attempts: q.attempts };`);

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    agent.reset();
    profile = makeProfile();
  });

  after(async () => {
    await app?.close({ keepProfile: false });
    await service?.close();
    agent?.cleanup();
    profile.cleanup();
  });

  it("drains when the founder signs in and again at the next start", async () => {
    app = await launch(service, agent, profile);
    await app.run(`${hooks} build.useTeardownQueueStore.getState().queue("tear-1");`);
    await sleep(500);
    assert.deepEqual(deletions(), []);

    await signIn(app);
    await waitFor(() => deletions().includes("tear-1"), { what: "the deletion after sign-in" });
    await waitFor(async () => (await queued()).pending.length === 0, { what: "an empty queue" });

    // A deletion the service cannot make now stays queued, counted, across the restart.
    service.backend.setDeleteStatus("tear-2", 503);
    await app.run(`${hooks} build.useTeardownQueueStore.getState().queue("tear-2"); await build.drainTeardownQueue();`);
    assert.deepEqual(await queued(), { pending: ["tear-2"], attempts: { "tear-2": 1 } });
    await app.close({ keepProfile: true });

    service.backend.setDeleteStatus("tear-2", null);
    const before = deletions().length;
    app = await launch(service, agent, profile);
    await waitFor(() => deletions().length > before, { what: "the deletion at start" });
    assert.equal(deletions().at(-1), "tear-2");
    await waitFor(async () => (await queued()).pending.length === 0, { what: "an empty queue after the start" });
  });
});
