// Runs the founder waits for never wait without an end, in the real window with the stand-in
// agent and code host, under limits the test build shortens through its settings file: a help
// question, a brainstorm turn, a founder paper and a repository audit each end at their limit with
// the error table's sentence and go on at the next attempt, or end at once by their Stop, with
// their process group gone; a hung `claude --version` counts as no usable agent, so a change
// request is answered instead of staying busy; and a stopped or failed audit leaves no clone.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startFakeGithub } from "../fakes/github-host.mjs";
import { startFakeService } from "../fakes/service/server.mjs";
import { aliveInSandbox, isAlive, makeProfile, waitFor } from "./harness.mjs";
import { acceptPolicy, fakeAgent, openFixtureProduct, launchWorkspace, shown, signIn, typeInto, waitForView } from "./workspace_support.mjs";

const token = "nrb_live_limits_4e02";
const tab = "\t";
const limitMs = 4000;
const timeoutSentence = "The AI took too long to answer, so I stopped it. Try again; if it keeps happening, contact Support.";

describe("runs with an end", () => {
  let app;
  let service;
  let host;
  let agent;
  let profile;
  let scratch;

  const text = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`);
  const value = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.value ?? null;`);
  const shownNow = (selector) => app.execute(shown(selector));
  const count = (selector) => app.execute(`return document.querySelectorAll(${JSON.stringify(selector)}).length;`);
  const lastRun = () => agent.runs().at(-1);
  // The run's own pid and the grandchild its hang step started, once both are written.
  const grandchildOf = (n) => {
    const file = path.join(agent.control, "runs", String(n), "grandchild");
    return existsSync(file) ? Number(readFileSync(file, "utf8")) : null;
  };
  // The ids are the run's sandbox's own: found again in its working folder.
  const waitForHang = async (runsBefore) => {
    const n = runsBefore + 1;
    const grandchild = await waitFor(() => grandchildOf(n), { timeout: 30000, what: `run ${n} to hang` });
    const run = agent.runs()[n - 1];
    return { pid: run.pid, grandchild, cwd: run.cwd };
  };
  const waitForGone = (cwd, pids, what) => waitFor(() => pids.every((pid) => !aliveInSandbox(pid, cwd)), { timeout: 30000, what });
  const hangNext = () => writeFileSync(path.join(agent.control, "script"), `system\nhang\n`);
  const reply = (result) => {
    const file = path.join(agent.control, "reply.json");
    writeFileSync(file, JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 1, result, total_cost_usd: 0.01 }) + "\n");
    writeFileSync(path.join(agent.control, "script"), `outfile\t${file}\n`);
  };
  const clones = () => readdirSync(path.join(profile.home, "NirabProjects")).filter((name) => /^acme-shop-[0-9a-z]{4}$/.test(name));

  before(async () => {
    scratch = mkdtempSync(path.join(tmpdir(), "nirab-e2e-limits-"));
    const repo = path.join(scratch, "repo");
    mkdirSync(path.join(repo, "src"), { recursive: true });
    writeFileSync(path.join(repo, "README.md"), "# Shop\n");
    writeFileSync(path.join(repo, "src/App.jsx"), "export default function App() { return <h1>Shop</h1>; }\n");
    host = await startFakeGithub({ token: "ghp_owner_only_0123456789", login: "someone" });
    host.addPublicRepo("acme", "shop", repo);

    agent = fakeAgent();
    const routes = readFileSync(path.join(agent.control, "routes"), "utf8");
    writeFileSync(
      path.join(agent.control, "routes"),
      [
        ["business", "Write a business-case document"],
        ["audit", "Audit the project in this folder READ ONLY"],
        ["architecture", "Summarize this project's architecture"],
      ]
        .map((route) => route.join(tab))
        .join("\n") + "\n" + routes,
    );
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    profile = makeProfile("nirab-e2e-limits-");
    app = await launchWorkspace({
      service,
      agent,
      profile,
      // The audit's clone comes from the code host's stand-in on this machine's loopback.
      settings: { githubCloneBase: host.pushBase, testSandboxHostLoopback: true, testRunLimitsMs: { agentRun: limitMs, agentChat: limitMs, version: limitMs } },
      env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8" },
    });
    await acceptPolicy(app);
    await signIn(app, token);
    await waitForView(app, "home");
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-6000));
    await app?.close();
    await service?.close();
    await host?.close();
    agent?.cleanup();
    profile?.cleanup?.();
    rmSync(scratch, { recursive: true, force: true });
  });

  it("stops a brainstorm turn with its process group and puts the message back in the input", async () => {
    await app.click('[data-action="brainstorm"]');
    await waitForView(app, "brainstorm");
    hangNext();
    const before = agent.runs().length;
    await typeInto(app, "[data-brainstorm-input]", "a plant diary");
    await app.click('[data-action="brainstorm-send"]');
    const { pid, grandchild, cwd } = await waitForHang(before);
    await app.click('[data-action="brainstorm-stop"]');
    await waitForGone(cwd, [pid, grandchild], "the turn's run and its grandchild to end");
    assert.equal(await value("[data-brainstorm-input]"), "a plant diary");
    assert.equal(await count('[data-role="user"]'), 0);
    assert.equal(await shownNow('[data-action="brainstorm-stop"]'), false);

    reply("Who will use it?");
    await app.click('[data-action="brainstorm-send"]');
    await waitFor(async () => (await count('[data-role="assistant"]')) === 2, { timeout: 30000, what: "the coach's answer" });
    await app.click('[data-action="brainstorm-back"]');
    await waitForView(app, "home");
  });

  describe("in a product", () => {
    before(async () => {
      await openFixtureProduct(app, profile, {
        fixture: "live-shop",
        folderName: "Limits Shop",
        record: { id: `limits-${Date.now().toString(36)}`, idea: "A café order board", testStatus: "pass", reviewVerdict: "clean", reviewSummary: "", costUsd: 1 },
      });
    });

    it("ends a help question that hangs at its limit with the sentence, and answers the next one", async () => {
      await app.click('[data-action="assistant"]');
      await waitFor(() => shownNow("[data-assistant]"), { what: "the assistant" });
      hangNext();
      const before = agent.runs().length;
      await typeInto(app, "[data-assistant-question]", "Is my product live?");
      await app.click('[data-action="assistant-ask"]');
      const { pid, grandchild, cwd } = await waitForHang(before);
      await waitFor(async () => (await count('[data-who="assistant"]')) === 1, { timeout: 60000, what: "the question to end at its limit" });
      assert.equal(await text('[data-who="assistant"] [data-message-text]'), timeoutSentence);
      await waitForGone(cwd, [pid, grandchild], "the question's run and its grandchild to end");

      reply('{"answer": "Yes, it is live.", "next": "none"}');
      await typeInto(app, "[data-assistant-question]", "And now?");
      await app.click('[data-action="assistant-ask"]');
      await waitFor(async () => (await count('[data-who="assistant"]')) === 2, { timeout: 30000, what: "the next answer" });
      assert.equal(await app.execute("return [...document.querySelectorAll('[data-who=\"assistant\"] [data-message-text]')].at(-1).textContent;"), "Yes, it is live.");
    });

    it("stops a help question with its process group and puts the question back in the field", async () => {
      hangNext();
      const before = agent.runs().length;
      const answered = await count('[data-who="assistant"]');
      await typeInto(app, "[data-assistant-question]", "Why can't people sign up?");
      await app.click('[data-action="assistant-ask"]');
      const { pid, grandchild, cwd } = await waitForHang(before);
      await app.click('[data-action="assistant-stop"]');
      await waitForGone(cwd, [pid, grandchild], "the question's run and its grandchild to end");
      assert.equal(await value("[data-assistant-question]"), "Why can't people sign up?");
      assert.equal(await count('[data-who="founder"]'), answered);
      assert.equal(await count('[data-who="assistant"]'), answered);
      await app.click('[data-action="assistant-close"]');
    });

    it("stops a business case, ends one that hangs at its limit with the sentence, and makes it at the next attempt", async () => {
      await app.click('[data-tab="yours"]');
      const line = '[data-documents] [data-document="business"]';
      await waitFor(() => shownNow(line), { what: "the founder documents" });
      agent.scenario("business", [["system"], ["hang"]]);

      let before = agent.runs().length;
      await app.click(`${line} [data-action="business-create"]`);
      const stopped = await waitForHang(before);
      await app.click(`${line} [data-action="business-stop"]`);
      await waitForGone(stopped.cwd, [stopped.pid, stopped.grandchild], "the paper's run and its grandchild to end");
      await waitFor(() => shownNow(`${line} [data-action="business-create"]`), { what: "the create button again" });
      assert.equal(await app.execute("return window.__nirabTest.build.useBuildStore.getState().bcStatus;"), "idle");

      before = agent.runs().length;
      await app.click(`${line} [data-action="business-create"]`);
      const hung = await waitForHang(before);
      await waitFor(() => shownNow(`${line}[data-document-status="error"]`), { timeout: 60000, what: "the paper to end at its limit" });
      assert.equal(await text(`${line} [role="alert"]`), timeoutSentence);
      await waitForGone(hung.cwd, [hung.pid, hung.grandchild], "the timed-out run and its grandchild to end");

      agent.answer("business", "## Problem\n\nCafés lose orders.");
      await app.click(`${line} [data-action="business-create"]`);
      await waitFor(() => shownNow(`${line}[data-document-status="ready"]`), { timeout: 60000, what: "the business case" });
    });

    it("answers a change request while `claude --version` hangs, and probes afresh for the next one", async () => {
      writeFileSync(path.join(agent.control, "version-hang"), "");
      const ask = () =>
        app.run(
          `return await new Promise((resolve) =>
             window.__nirabTest.build.useBuildStore.getState().iterate(args[0], "en", { onOutcome: resolve }));`,
          "Make the order button green",
        );
      try {
        assert.equal(await ask(), "no-claude");
        await waitForView(app, "no-claude");
        assert.equal(
          await text("[data-agent-hung]"),
          "Claude Code is on this computer but didn't answer when I checked it — it may be stuck. Press “Try again” in a moment; if it keeps happening, restart your computer or install it again.",
        );
        const grandchild = Number(readFileSync(path.join(agent.control, "version-grandchild"), "utf8"));
        // The version probe runs without a working folder, outside the sandbox: its ids are this
        // machine's.
        await waitFor(() => !isAlive(grandchild), { timeout: 30000, what: "the probe's grandchild to end" });
        assert.equal(await ask(), "no-claude", "a second request is answered too, not busy");
      } finally {
        rmSync(path.join(agent.control, "version-hang"), { force: true });
      }
      const before = agent.runs().length;
      assert.equal(await ask(), "started");
      await waitFor(() => agent.runs().length > before, { timeout: 30000, what: "the change run's agent" });
      await waitFor(async () => (await app.execute("return window.__nirabTest.build.useBuildStore.getState().status;")) === "done", {
        timeout: 120000,
        interval: 200,
        what: "the change run to finish",
      });
    });
  });

  describe("the repository audit", () => {
    before(async () => {
      await app.run("window.__nirabTest.build.useBuildStore.getState().reset();");
      await waitForView(app, "home");
    });

    const startAudit = async () => {
      if (!(await shownNow("[data-audit-url]"))) await app.click('[data-action="audit-entry"]');
      await waitFor(() => shownNow("[data-audit-url]"), { what: "the audit field" });
      await typeInto(app, "[data-audit-url]", "acme/shop");
      await app.click('[data-action="audit-start"]');
    };

    it("stops while auditing: the agent's group ends, the clone goes, and the reference stays", async () => {
      agent.scenario("audit", [["system"], ["hang"]]);
      const before = agent.runs().length;
      await startAudit();
      const { pid, grandchild, cwd } = await waitForHang(before);
      assert.equal(clones().length, 1);
      // The audit screen comes with its own chunk, which a loaded machine may still be fetching.
      await waitFor(() => shownNow('[data-action="audit-stop"]'), { timeout: 20000, what: "the audit's Stop" });
      await app.click('[data-action="audit-stop"]');
      await waitForView(app, "home");
      await waitForGone(cwd, [pid, grandchild], "the audit's run and its grandchild to end");
      await waitFor(() => clones().length === 0, { timeout: 30000, what: "the clone to be removed" });
      assert.equal(await value("[data-audit-url]"), "acme/shop");
    });

    it("fails an audit whose run passes its limit with the sentence, leaves no clone, and audits at the next attempt", async () => {
      agent.scenario("audit", [["system"], ["hang"]]);
      const before = agent.runs().length;
      await startAudit();
      const { pid, grandchild, cwd } = await waitForHang(before);
      await waitFor(() => shownNow('[data-audit-status="error"]'), { timeout: 60000, what: "the audit to end at its limit" });
      assert.equal(await text("[data-audit-error-text]"), timeoutSentence);
      await waitForGone(cwd, [pid, grandchild], "the audit's run and its grandchild to end");
      await waitFor(() => clones().length === 0, { timeout: 30000, what: "the failed audit's clone to be removed" });

      agent.scenario("audit", [["auditjson", "README.md", "0.25"]]);
      agent.scenario("architecture", [["result", "success", "0.1", "2", "false", "One page."]]);
      await app.click('[data-action="audit-retry"]');
      await waitFor(() => shownNow('[data-audit-status="done"]'), { timeout: 120000, interval: 200, what: "the audit to finish" });
      assert.equal(clones().length, 1);
      assert.equal(lastRun().scenario, "review");
    });
  });
});
