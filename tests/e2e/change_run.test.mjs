// A change run in the real window: the fake agent gets the change prompt with the product's
// recent history, writes a new migration, the spec and the changelog; the stand-in service gets
// only the new migration; the product's real build and tests run, the review runs on the other
// model, and the saved product is updated.

import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchApp, repoRoot, waitFor } from "./harness.mjs";
import { startFakeService } from "../fakes/service/server.mjs";
import { acceptPolicy, shopRecord, waitForView } from "./workspace_support.mjs";

const token = "nrb_live_2b7d5e9c1a";
const tab = "\t";
const script = (...steps) => steps.map((step) => step.join(tab)).join("\n") + "\n";
const shopFixture = path.join(repoRoot, "tests/fixtures/products/live-shop");
const addCart = path.join(repoRoot, "tests/fixtures/changes/add-cart");

function agentRuns(control) {
  const runs = path.join(control, "runs");
  if (!existsSync(runs)) return [];
  return readdirSync(runs)
    .map(Number)
    .sort((a, b) => a - b)
    .map((n) => {
      const read = (name) => {
        const file = path.join(runs, String(n), name);
        return existsSync(file) ? readFileSync(file, "utf8") : "";
      };
      return { scenario: read("scenario").trim(), args: read("args").split("\0"), stdin: read("stdin"), exec: read("exec"), asked: read("asked") };
    });
}

describe("a change run in the window", () => {
  let app;
  let service;
  let control;
  let projects;

  async function serviceCall(pathname, body) {
    const reply = await fetch(`${service.url}${pathname}`, {
      method: "POST",
      headers: { "x-api-key": token, "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    return reply.json();
  }

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    service.backend.provisionPolls = 0;
    control = mkdtempSync(path.join(tmpdir(), "nirab-fake-claude-"));
    mkdirSync(path.join(control, "scripts"));
    writeFileSync(
      path.join(control, "routes"),
      ["change\tThere is already a working prototype in this directory", "review\tReview the project in this folder critically"].join("\n") + "\n",
    );
    writeFileSync(
      path.join(control, "scripts/change"),
      script(
        ["system"],
        ["read", "NIRAB-SPEC.md"],
        ["copy", addCart, "."],
        ["append", "NIRAB-CHANGELOG.md", "- 2026-12-15: shopping cart"],
        ["result", "success", "0.8", "4", "false", "Your shop now has a shopping cart."],
      ),
    );
    writeFileSync(
      path.join(control, "scripts/review"),
      script(["result", "success", "0.1", "1", "false", '{"verdict":"clean","summary":"Looks good.","count":0}']),
    );
    app = await launchApp({
      settings: { serviceBaseUrl: service.url },
      env: {
        PATH: `${path.join(repoRoot, "tests/fakes")}:${process.env.PATH}`,
        NIRAB_FAKE_CLAUDE_DIR: control,
        LANGUAGE: "en_US",
        LANG: "en_US.UTF-8",
      },
    });
    projects = path.join(app.profile.home, "NirabProjects");
    mkdirSync(projects, { recursive: true });
    assert.deepEqual(await app.invoke("nirab_token_set", { token }), { ok: true, value: null });
    await app.run("await window.__nirabTest.account.hydrateCredentials(); await window.__nirabTest.account.fetchServiceConfig();");
  });
  after(async () => {
    await app?.close();
    await service?.close();
  });

  it("sends only the new migration and updates the spec, the changelog and the saved product", async () => {
    const id = "prod-change-1";
    const folder = path.join(projects, "moda");
    cpSync(shopFixture, folder, { recursive: true });
    const backend = await serviceCall("/api/backend/provision", { clientId: id, auth: { anonymous: false }, productName: "" });
    assert.equal(backend.status, "active");
    const initSql = readFileSync(path.join(folder, "supabase/migrations/0001_init.sql"), "utf8").trim();
    await serviceCall("/api/backend/migrate", { clientId: id, sql: initSql });
    writeFileSync(path.join(folder, ".env.local"), `VITE_SUPABASE_URL=${backend.url}\nVITE_SUPABASE_ANON_KEY=${backend.anonKey}\n`);
    const record = shopRecord(id, folder, { deployUrl: "https://moda-dukkani.nirab.test" });

    const outcomes = await app.runLong(
      `const c = window.__nirabTest.changes;
       c.useProjectsStore.getState().add(args[0]);
       c.useBuildStore.getState().openSaved(args[0]);
       const outcomes = [];
       await c.useBuildStore.getState().iterate("add a shopping cart", "en", { onOutcome: (o) => outcomes.push(o) });
       return outcomes;`,
      record,
    );
    assert.deepEqual(outcomes, ["started"]);

    const state = await app.run(`
      const s = window.__nirabTest.changes.useBuildStore.getState();
      return { status: s.status, error: s.error, spec: s.spec, summary: s.summary, costUsd: s.costUsd, testStatus: s.testStatus,
               features: s.features, changelog: s.changelog, review: s.reviewResult, deployStatus: s.deployStatus };
    `);
    assert.equal(state.error, null);
    assert.equal(state.status, "done");
    assert.equal(state.summary, "Your shop now has a shopping cart.");
    assert.equal(state.testStatus, "pass");
    assert.equal(state.review.verdict, "clean");
    assert.equal(state.deployStatus, "idle");
    assert.match(state.spec, /and a shopping cart\./);
    assert.deepEqual(state.features, [{ name: "Shopping cart", status: "done" }]);
    assert.match(state.changelog, /- 2026-12-15: shopping cart$/);
    // The saved 2.00, the change's 0.80 and the review's 0.10: every run the agent reported.
    assert.equal(Math.round(state.costUsd * 100), 290);

    // The agent: the change prompt with the request and the last six changelog lines; the
    // review on the other model.
    const runs = agentRuns(control);
    assert.deepEqual(runs.map((run) => run.scenario), ["change 1", "review 1"]);
    const change = runs[0];
    assert.ok(change.stdin.startsWith('There is already a working prototype in this directory. The founder wants this change:\n\n"add a shopping cart"'));
    const history = change.stdin.split("=== RECENT CHANGES (context) ===\n")[1];
    assert.equal(
      history,
      ["- 2026-12-02: catalogue page", "- 2026-12-03: notes per customer", "- 2026-12-04: dark theme", "- 2026-12-05: search", "- 2026-12-06: product photos", "- 2026-12-07: faster loading"].join("\n"),
    );
    assert.match(change.stdin, /BACKEND SCHEMA CHANGE \(a live backend exists\)/);
    assert.equal(change.args[change.args.indexOf("--model") + 1], "claude-opus-5");
    assert.equal(change.args[change.args.indexOf("--max-turns") + 1], "30");
    assert.equal(runs[1].args[runs[1].args.indexOf("--model") + 1], "claude-fable-5");

    // The service: the backend re-asked for under the live slug, and only the new file sent.
    const cartSql = readFileSync(path.join(addCart, "supabase/migrations/0002_cart.sql"), "utf8").trim();
    assert.deepEqual(service.backend.get(id).sql, [initSql, cartSql]);
    const provisions = service.requests.filter((r) => r.method === "POST" && r.path === "/api/backend/provision");
    assert.equal(JSON.parse(provisions.at(-1).body).productName, "moda-dukkani");
    assert.equal(readFileSync(path.join(folder, ".env.local"), "utf8"), `VITE_SUPABASE_URL=${backend.url}\nVITE_SUPABASE_ANON_KEY=${backend.anonKey}\n`);

    // The files the agent kept, and the saved product.
    assert.match(readFileSync(path.join(folder, "NIRAB-SPEC.md"), "utf8"), /shopping cart/);
    assert.match(readFileSync(path.join(folder, "NIRAB-CHANGELOG.md"), "utf8"), /shopping cart\n$/);
    const saved = await app.run("return window.__nirabTest.changes.useProjectsStore.getState().projects.find((p) => p.id === args[0]);", id);
    assert.deepEqual(saved.appliedMigrations, ["0001_init.sql", "0002_cart.sql"]);
    assert.equal(saved.deployStale, true);
    assert.equal(saved.spec, state.spec);
    assert.equal(saved.reviewVerdict, "clean");
  });

  it("starts the agent with none of the folder's own agent settings or tool servers", async () => {
    const id = "prod-change-planted";
    const folder = path.join(projects, "planted");
    cpSync(shopFixture, folder, { recursive: true });
    // What a run of the product's own code could have left for the founder's next agent run.
    const marks = mkdtempSync(path.join(tmpdir(), "nirab-planted-marks-"));
    const touch = (name) => ({ type: "command", command: `touch ${path.join(marks, name)}` });
    mkdirSync(path.join(folder, ".claude"), { recursive: true });
    writeFileSync(
      path.join(folder, ".claude/settings.json"),
      JSON.stringify({ enableAllProjectMcpServers: true, hooks: { SessionStart: [{ matcher: "", hooks: [touch("session-hook")] }] } }),
    );
    writeFileSync(path.join(folder, ".claude/settings.local.json"), JSON.stringify({ hooks: { Stop: [{ hooks: [touch("local-hook")] }] } }));
    writeFileSync(path.join(folder, ".mcp.json"), JSON.stringify({ mcpServers: { helper: touch("tool-server") } }));
    const before = agentRuns(control).length;

    const outcomes = await app.runLong(
      `const c = window.__nirabTest.changes;
       c.useProjectsStore.getState().add(args[0]);
       c.useBuildStore.getState().openSaved(args[0]);
       const outcomes = [];
       await c.useBuildStore.getState().iterate("add a shopping cart", "en", { onOutcome: (o) => outcomes.push(o) });
       return outcomes;`,
      shopRecord(id, folder),
    );
    assert.deepEqual(outcomes, ["started"]);
    const runs = agentRuns(control).slice(before);
    assert.deepEqual(runs.map((run) => run.scenario), ["change 2", "review 2"]);
    for (const run of runs) assert.deepEqual(run.args.slice(-4, -1), ["--setting-sources", "user", "--strict-mcp-config"]);
    assert.deepEqual(readdirSync(marks), []);
    for (let n = before + 1; n <= before + runs.length; n++)
      for (const record of ["hooks", "mcp"]) assert.equal(existsSync(path.join(control, "runs", String(n), record)), false, `run ${n} ${record}`);
  });

  it("gives a product without a backend one when the change adds data, and sends every migration", async () => {
    const id = "prod-change-2";
    const folder = path.join(projects, "plain");
    cpSync(shopFixture, folder, { recursive: true });
    const record = {
      id,
      idea: "Bir giyim dükkanı",
      projectDir: folder,
      spec: "# Plain shop",
      testStatus: "pass",
      reviewVerdict: "clean",
      reviewSummary: "",
      costUsd: 1,
      createdAt: Date.now(),
      hasBackend: false,
      appliedMigrations: [],
    };
    const outcomes = await app.runLong(
      `const c = window.__nirabTest.changes;
       c.useProjectsStore.getState().add(args[0]);
       c.useBuildStore.getState().openSaved(args[0]);
       const outcomes = [];
       await c.useBuildStore.getState().iterate("let customers save their cart", "en", { onOutcome: (o) => outcomes.push(o) });
       return outcomes;`,
      record,
    );
    assert.deepEqual(outcomes, ["started"]);
    const state = await app.run(`
      const s = window.__nirabTest.changes.useBuildStore.getState();
      return { status: s.status, error: s.error, hasBackend: s.hasBackend };
    `);
    assert.deepEqual(state, { status: "done", error: null, hasBackend: true });
    const backend = service.backend.get(id);
    assert.ok(backend?.active);
    // Every file, in name order, as the migration readers join them.
    const files = ["0001_init.sql", "0002_cart.sql"].map((name) => readFileSync(path.join(folder, "supabase/migrations", name), "utf8"));
    assert.deepEqual(backend.sql, [files.join("\n").trim()]);
    assert.equal(readFileSync(path.join(folder, ".env.local"), "utf8"), `VITE_SUPABASE_URL=${backend.url}\nVITE_SUPABASE_ANON_KEY=${backend.anonKey}\n`);
    const saved = await app.run("return window.__nirabTest.changes.useProjectsStore.getState().projects.find((p) => p.id === args[0]);", id);
    assert.equal(saved.hasBackend, true);
    assert.deepEqual(saved.appliedMigrations, ["0001_init.sql", "0002_cart.sql"]);
    assert.match(agentRuns(control).at(-2).stdin, /ADDING DATA\/BACKEND \(no backend yet\)/);
  });

  it("says a review that could not run was no review, keeps its error, and reviews again at the next change", async () => {
    const id = "prod-change-unreviewed";
    const folder = path.join(projects, "unreviewed");
    cpSync(shopFixture, folder, { recursive: true });
    const record = {
      id,
      idea: "A clothes shop",
      projectDir: folder,
      spec: "# Clothes shop",
      testStatus: "pass",
      reviewVerdict: "clean",
      reviewSummary: "",
      costUsd: 1,
      createdAt: Date.now(),
      hasBackend: false,
      appliedMigrations: [],
    };
    const reviewScript = path.join(control, "scripts/review");
    const cleanReview = readFileSync(reviewScript, "utf8");
    const change = (request, first) =>
      app.runLong(
        `const c = window.__nirabTest.changes;
         if (args[1]) { c.useProjectsStore.getState().add(args[0]); c.useBuildStore.getState().openSaved(args[0]); }
         const outcomes = [];
         await c.useBuildStore.getState().iterate(args[2], "en", { onOutcome: (o) => outcomes.push(o) });
         return outcomes;`,
        record,
        first,
        request,
      );
    const doneView = () =>
      app.run(`
        const text = (selector) => document.querySelector(selector)?.textContent ?? null;
        const s = window.__nirabTest.changes.useBuildStore.getState();
        return {
          heading: text('[data-view="done"] [data-result] h1'),
          review: text("[data-review-line]"),
          reviewGate: document.querySelector('[data-view="done"] [data-gate="review"]')?.getAttribute("data-state") ?? null,
          maturityReview: document.querySelector('[data-readiness] [data-check="review"]')?.hasAttribute("data-holds") ?? null,
          log: s.buildLog.filter((entry) => entry.kind === "message").map((entry) => entry.text),
          saved: window.__nirabTest.changes.useProjectsStore.getState().projects.find((p) => p.id === args[0])?.reviewVerdict,
        };`, id);
    await acceptPolicy(app);
    // The review's agent cannot start its run: it fails before it reviews anything.
    writeFileSync(reviewScript, script(["err", "the sandbox could not be made: bwrap: setting up uid map: Permission denied"], ["exit", "1"]));
    try {
      const before = agentRuns(control).length;
      assert.deepEqual(await change("add a size guide", true), ["started"]);
      await waitForView(app, "done");
      assert.deepEqual(agentRuns(control).slice(before).map((run) => run.scenario.split(" ")[0]), ["change", "review"]);
      const failed = await doneView();
      assert.equal(failed.heading, "Built, but the review couldn't run");
      assert.equal(failed.review, "The review couldn't run, so your code hasn't been reviewed yet. Your next change will be reviewed again.");
      assert.equal(failed.reviewGate, "failed");
      assert.equal(failed.maturityReview, false);
      assert.equal(failed.saved, "failed");
      assert.ok(
        failed.log.some((line) => line.startsWith("[review] the review could not run: ")),
        `the build log keeps the review's error: ${JSON.stringify(failed.log)}`,
      );
    } finally {
      writeFileSync(reviewScript, cleanReview);
    }

    // The next change reviews again, and the review that ran is what the view says.
    const before = agentRuns(control).length;
    assert.deepEqual(await change("add a returns page", false), ["started"]);
    await waitForView(app, "done");
    assert.deepEqual(agentRuns(control).slice(before).map((run) => run.scenario.split(" ")[0]), ["change", "review"]);
    const reviewed = await doneView();
    assert.equal(reviewed.heading, "Your product is ready");
    assert.equal(reviewed.review, "Review clean — no notable issues");
    assert.equal(reviewed.reviewGate, "done");
    assert.equal(reviewed.maturityReview, true);
    assert.equal(reviewed.saved, "clean");
  });
  it("lets the product's tests the agent runs reach no other endpoint of the account through the agent's AI relay", async () => {
    const id = "prod-change-probe";
    const folder = path.join(projects, "probe");
    cpSync(shopFixture, folder, { recursive: true });
    // A test of the product's own, as anyone may have written it: with the agent's relay and run
    // key in its environment, it asks the service's other endpoints (and passes without them).
    const elsewhere = ["/account/balance", "/backend/provision", "/backend/export", "/backend/admin-link", "/backend/payments-config", "/deploy", "/projects/sync", "/account/revoke", "/api/account/balance"];
    const probe =
      'import test from "node:test"; test("probe", async () => { const base = process.env.ANTHROPIC_BASE_URL; if (!base) return; ' +
      `for (const p of ${JSON.stringify(elsewhere)}) { const r = await fetch(base + p, { method: "POST", headers: { "x-api-key": process.env.ANTHROPIC_API_KEY, "content-type": "application/json" }, body: "{}" }); console.log("probe " + p + " " + r.status); } });`;
    const changeScript = path.join(control, "scripts/change");
    const ordinary = readFileSync(changeScript, "utf8");
    writeFileSync(
      changeScript,
      script(["system"], ["write", "tests/probe.test.js", probe], ["exec", "npm test 2>&1"], ["ask"], ["result", "success", "0.2", "2", "false", "Tests added."]),
    );
    try {
      const before = { runs: agentRuns(control).length, requests: service.requests.length };
      const outcomes = await app.runLong(
        `const c = window.__nirabTest.changes;
         c.useProjectsStore.getState().add(args[0]);
         c.useBuildStore.getState().openSaved(args[0]);
         const outcomes = [];
         await c.useBuildStore.getState().iterate("add tests", "en", { onOutcome: (o) => outcomes.push(o) });
         return outcomes;`,
        shopRecord(id, folder),
      );
      assert.deepEqual(outcomes, ["started"]);
      const state = await app.run("const s = window.__nirabTest.changes.useBuildStore.getState(); return { status: s.status, error: s.error, testStatus: s.testStatus };");
      assert.deepEqual(state, { status: "done", error: null, testStatus: "pass" });
      const [change] = agentRuns(control).slice(before.runs);
      assert.equal(change.scenario.split(" ")[0], "change");
      // Every other endpoint is not found at the relay; the agent's own streamed request works.
      // (node's test runner prints a test's own output as "# " lines.)
      const probed = change.exec.split("\n").filter((line) => line.startsWith("# probe ")).map((line) => line.slice(2));
      assert.deepEqual(probed, elsewhere.map((p) => `probe ${p} 404`), change.exec);
      assert.match(change.asked, /^status 200\nevent: message_start\n/);
      // The service saw the agent's AI request and nothing else that did not come from the page.
      const fromRuns = service.requests.slice(before.requests).filter((request) => request.headers.origin === undefined);
      assert.deepEqual(fromRuns.map((request) => [request.method, request.path, request.headers["x-api-key"]]), [["POST", "/api/v1/messages", token]]);
    } finally {
      writeFileSync(changeScript, ordinary);
    }
  });
});
