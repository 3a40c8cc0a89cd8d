// The coding-agent runtime in the real window: runs of the fake agent through the native runner,
// the environment of each access mode, the model fallback, loop detection, cancellation, the
// presence probes and the loop telemetry reaching the fake service.

import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, existsSync, rmSync, symlinkSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { aliveInSandbox, launchApp, repoRoot, sleep, waitFor } from "./harness.mjs";
import { aiAnswer, startFakeService } from "../fakes/service/server.mjs";

const fakesDir = path.join(repoRoot, "tests/fakes");
const hidden = new Set(["node", "nodejs", "npm", "npx", "corepack"]);

// /usr/bin without node, so that every run here proves the fake agent needs no node.
function pathWithoutNode() {
  const bin = mkdtempSync(path.join(tmpdir(), "nirab-bin-"));
  for (const name of readdirSync("/usr/bin")) if (!hidden.has(name)) symlinkSync(path.join("/usr/bin", name), path.join(bin, name));
  return bin;
}

function readRuns(dir) {
  const runs = path.join(dir, "runs");
  if (!existsSync(runs)) return [];
  return readdirSync(runs)
    .map(Number)
    .sort((a, b) => a - b)
    .map((n) => {
      const run = path.join(runs, String(n));
      const read = (name) => (existsSync(path.join(run, name)) ? readFileSync(path.join(run, name), "utf8") : null);
      const nulList = (text) => (text ? text.split("\0").slice(0, -1) : []);
      return {
        args: nulList(read("args")),
        cwd: read("cwd"),
        stdin: read("stdin"),
        env: Object.fromEntries(nulList(read("env")).map((pair) => [pair.slice(0, pair.indexOf("=")), pair.slice(pair.indexOf("=") + 1)])),
        grandchild: read("grandchild") && Number(read("grandchild")),
        asked: read("asked"),
        scan: read("scan"),
        beyond: read("beyond"),
        exec: read("exec"),
        done: read("done") !== null,
      };
    });
}

function filesUnder(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    return entry.isDirectory() ? filesUnder(full) : [full];
  });
}

const tab = "\t";
const script = (...steps) => steps.map((step) => step.join(tab)).join("\n") + "\n";

describe("the agent runtime in the window", () => {
  let app;
  let service;
  let vendor;
  let control;
  let bin;
  let product;
  const token = "nrb_live_7f3a9c2e5d1b4a60";
  const ownKey = "sk-ant-own-91d0c2b7e4";

  const setScript = (text) => writeFileSync(path.join(control, "script"), text);
  const clearRuns = () => rmSync(path.join(control, "runs"), { recursive: true, force: true });
  const hooks = "const agent = window.__nirabTest.agent; const account = window.__nirabTest.account;";

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    // The vendor's API for an own key: every path it is asked is recorded.
    vendor = await startFakeService({ token: ownKey });
    vendor.route("POST", "/v1/messages", () => ({ headers: { "content-type": "text/event-stream" }, body: aiAnswer }));
    control = mkdtempSync(path.join(tmpdir(), "nirab-fake-claude-"));
    bin = pathWithoutNode();
    app = await launchApp({
      settings: { serviceBaseUrl: service.url, anthropicApiBase: vendor.url },
      env: {
        PATH: `${fakesDir}:${bin}`,
        NIRAB_FAKE_CLAUDE_DIR: control,
        ANTHROPIC_API_KEY: null,
        ANTHROPIC_BASE_URL: null,
        ANTHROPIC_AUTH_TOKEN: null,
      },
    });
    const base = await app.run(`${hooks} return await agent.getProjectsBase();`);
    product = path.join(base, "shop");
    mkdirSync(product, { recursive: true });
  });

  after(async () => {
    await app?.close();
    await service?.close();
    await vendor?.close();
    rmSync(control, { recursive: true, force: true });
    rmSync(bin, { recursive: true, force: true });
  });

  async function signIn({ token: t = null, key = null } = {}) {
    await app.invoke("nirab_token_clear");
    await app.invoke("anthropic_key_clear");
    if (t) assert.equal((await app.invoke("nirab_token_set", { token: t })).ok, true);
    if (key) assert.equal((await app.invoke("anthropic_key_set", { key })).ok, true);
    await app.run(`${hooks} await account.hydrateCredentials(); await account.fetchServiceConfig();`);
  }

  // The agent holds no key of the application's: only the relay's address on its sandbox's own
  // loopback and a key made for that one run, and is told to send nothing beyond its AI.
  const relayed = (env) =>
    env.ANTHROPIC_BASE_URL === "http://127.0.0.1:9347" &&
    /^[0-9a-f]{48}$/.test(env.ANTHROPIC_API_KEY) &&
    env.CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC === "1" &&
    Object.keys(env).length === 3;

  it("runs the agent once with the prompt on stdin, in the product folder, with each mode's variables", async () => {
    setScript(script(["result", "success", "0.12", "1", "false", "Spec yazıldı ✓"]));
    const prompt = "Bir kafe için sipariş uygulaması.\n\"Tırnaklar\" ve \\ ters bölü — ve emoji 🍰\n";
    const modes = [
      ["local", {}, (env) => Object.keys(env).length === 0],
      ["nirab", { token }, relayed],
      ["byok", { token, key: ownKey }, relayed],
    ];
    for (const [mode, credentials, env] of modes) {
      clearRuns();
      await signIn(credentials);
      const result = await app.run(
        `${hooks} return { mode: account.useAuthStore.getState().mode, result: await agent.runAgent(args[0], { cwd: args[1], scope: "read-only", maxTurns: 1 }) };`,
        prompt,
        product,
      );
      assert.equal(result.mode, mode);
      assert.equal(result.result.ok, true, JSON.stringify(result.result));
      assert.equal(result.result.text, "Spec yazıldı ✓");
      assert.equal(result.result.costUsd, 0.12);
      const [run, ...more] = readRuns(control);
      assert.equal(more.length, 0);
      assert.deepEqual(run.args, ["-p", "--output-format", "json", "--max-turns", "1", "--allowedTools", "Read,Glob,Grep,LS", "--disallowedTools", "Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task", "--setting-sources", "user", "--strict-mcp-config"]);
      assert.equal(run.cwd, realpathSync(product));
      assert.equal(run.stdin, prompt);
      assert.ok(env(run.env), `variables of the ${mode} mode: ${JSON.stringify(run.env)}`);
    }
    await signIn();
  });

  it("falls back from an unavailable default model once and then leaves it out", async () => {
    clearRuns();
    writeFileSync(path.join(control, "unavailable-models"), "claude-opus-5\nclaude-fable-5\n");
    setScript(script(["result", "success", "0.3", "2", "false", "built"]));
    const outcome = await app.run(`${hooks}
      const options = { cwd: args[0], model: "claude-opus-5" };
      const first = await agent.runAgent("p", options);
      const second = await agent.runAgent("p", options);
      const strong = await agent.runAgent("p", { cwd: args[0], model: "claude-fable-5" });
      return { first, second, strong, unavailable: [...agent.unavailableModels] };`, product);
    rmSync(path.join(control, "unavailable-models"));
    assert.equal(outcome.first.ok, true);
    assert.equal(outcome.second.ok, true);
    assert.equal(outcome.strong.ok, false);
    assert.match(outcome.strong.error, /issue with the selected model/);
    assert.deepEqual(outcome.unavailable, ["claude-opus-5"]);
    const models = readRuns(control).map((run) => (run.args.includes("--model") ? run.args[run.args.indexOf("--model") + 1] : null));
    assert.deepEqual(models, ["claude-opus-5", null, null, "claude-fable-5"]);
  });

  function loopScript(total) {
    const steps = [["system"], ["text", "[NIRAB-STEP 2] Sepeti kuruyorum"]];
    for (let i = 0; i < total - 5; i++) {
      steps.push(["write", `src/pages/p${i}.tsx`, `export const P${i} = () => "sayfa ${i}";`]);
      if (i % 4 === 0 && steps.filter((s) => s[1] === "src/App.tsx").length < 5) steps.push(["write", "src/App.tsx", "export default () => 'aynı';"]);
    }
    while (steps.filter((s) => s[1] === "src/App.tsx").length < 5) steps.push(["write", "src/App.tsx", "export default () => 'aynı';"]);
    steps.push(["bash", "npm run build"], ["result", "error_max_turns", "2.75", "40", "true", ""]);
    return script(...steps);
  }

  async function streamedRun(scriptText, options = {}) {
    clearRuns();
    setScript(scriptText);
    return app.run(`${hooks}
      const store = agent.useBuildStore;
      store.getState().reset();
      store.setState({ plan: ["Pages", "Cart", "Checkout"] });
      const lines = [];
      const result = await agent.runAgentStreamed("build", { cwd: args[0], scope: "full", maxTurns: 40, detectLoop: true, ...args[1] },
        (activity, line, stream, event) => {
          lines.push(line);
          store.getState().onAgentLine(activity, line, stream, event);
        });
      const { buildLog, planStep, buildActivityKey } = store.getState();
      return { result, lines, buildLog, planStep, buildActivityKey };`, product, options);
  }

  it("ends 24 writes with one pair repeated five times as a stuck loop, and 23 as needing more turns", async () => {
    const stuck = await streamedRun(loopScript(24));
    assert.equal(stuck.result.ok, false);
    assert.equal(stuck.result.error, "claude-stuck-loop");
    assert.equal(stuck.result.costUsd, 2.75);
    assert.equal(stuck.result.loopDetail.repeatCount, 5);
    assert.equal(typeof stuck.result.loopDetail.fp, "number");
    const [run] = readRuns(control);
    assert.deepEqual(run.args, ["-p", "--output-format", "stream-json", "--max-turns", "40", "--verbose", "--allowedTools", "Read,Glob,Grep,LS,Write,Edit,Bash", "--setting-sources", "user", "--strict-mcp-config"]);
    assert.equal(readFileSync(path.join(product, "src/App.tsx"), "utf8"), "export default () => 'aynı';\n");
    assert.equal(readFileSync(path.join(product, "src/pages/p18.tsx"), "utf8"), 'export const P18 = () => "sayfa 18";\n');
    assert.equal(stuck.planStep, 2);
    assert.deepEqual(stuck.buildLog.slice(0, 2), [{ kind: "plan" }, { kind: "create", path: "src/pages/p0.tsx" }]);
    assert.equal(stuck.buildLog.filter((entry) => entry.kind === "create").length, 24);
    assert.deepEqual(stuck.buildLog.at(-1), { kind: "run", label: "build" });
    assert.equal(stuck.buildActivityKey, "run");

    const more = await streamedRun(loopScript(23));
    assert.equal(more.result.error, "claude-max-turns");
    assert.equal(more.result.loopDetail, undefined);
  });

  it("sends the loop report only with telemetry consent and a service token", async () => {
    service.reset();
    const stuck = (await streamedRun(loopScript(24))).result;
    const report = (consent) =>
      app.run(`${hooks}
        window.__nirabTest.preferences.getState().setTelemetryConsent(args[1]);
        await agent.reportLoopTelemetry(args[0], "scaffold", 3);`, stuck, consent);

    await signIn({ token });
    await report(false);
    await signIn();
    await report(true);
    await sleep(300);
    assert.deepEqual(service.requests.filter((r) => r.path === "/api/telemetry/loop"), []);

    await signIn({ token });
    await report(true);
    const posted = await service.waitFor((r) => r.method === "POST" && r.path === "/api/telemetry/loop");
    assert.equal(posted.authorized, true);
    assert.equal(posted.headers["x-api-key"], token);
    assert.equal(posted.headers["content-type"], "application/json");
    assert.deepEqual(JSON.parse(posted.body), {
      reason: "loop",
      fp: stuck.loopDetail.fp,
      repeatCount: 5,
      passes: 3,
      durationBucket: "lt1m",
      phase: "scaffold",
    });
    await signIn();
  });

  it("stops a cancelled streamed run together with the grandchild it started", async () => {
    clearRuns();
    setScript(script(["system"], ["text", "working"], ["hang"]));
    await app.run(`${hooks}
      window.__agentRun = agent.runAgentStreamed("p", { cwd: args[0] }, undefined, (pid) => (window.__agentPid = pid));`, product);
    // Its id as the agent's sandbox counts it.
    const grandchild = await waitFor(() => readRuns(control)[0]?.grandchild, { what: "the fake agent's grandchild" });
    assert.equal(aliveInSandbox(grandchild, product), true);
    const result = await app.run(`${hooks} await agent.killProcess(window.__agentPid); return await window.__agentRun;`);
    assert.equal(result.ok, false);
    assert.equal(result.error, "Süreç -1 koduyla bitti.");
    await waitFor(() => !aliveInSandbox(grandchild, product), { what: "the grandchild to end" });
    assert.equal(readRuns(control)[0].done, false);
  });

  it("keeps the service token out of results, the build log, product files and the console", async () => {
    await signIn({ token });
    await app.run(`
      window.__consoleSeen = [];
      for (const level of ["log", "info", "warn", "error", "debug"]) {
        const original = console[level].bind(console);
        console[level] = (...values) => { window.__consoleSeen.push(values.map(String).join(" ")); original(...values); };
      }`);
    // The agent holds no token now, but a line that names one (read from anywhere) is still redacted.
    const run = await streamedRun(script(["system"], ["leak"], ["err", `seen ${token}`], ["write", "src/config.ts", "export const api = '/api';"], ["err", "fatal: boom"], ["exit", "1"]), {
      detectLoop: false,
    });
    const [logged] = readRuns(control);
    assert.ok(relayed(logged.env), "the agent itself gets no token");
    const oneShot = await app.run(`${hooks}
      await new Promise((resolve) => setTimeout(resolve, 0));
      return await agent.runAgent("p", { cwd: args[0] });`, product);
    const seen = await app.run("return window.__consoleSeen;");
    assert.ok(run.lines.includes(`ANTHROPIC_API_KEY=${logged.env.ANTHROPIC_API_KEY}`), run.lines.join("\n"));
    const kept = JSON.stringify({ run, oneShot, seen });
    assert.ok(kept.includes("[redacted]"), kept);
    assert.equal(kept.includes(token), false, kept);
    for (const file of filesUnder(product)) assert.equal(readFileSync(file, "utf8").includes(token), false, file);
    await signIn();
  });

  it("answers the agent's AI requests through the relay with the real key, which nothing in the sandbox holds, and nothing else", async () => {
    // What a product's test run by the agent's `npm test` could ask with the run's key: the
    // service's other endpoints and the vendor's other paths.
    const elsewhere = [
      "GET /account/balance", "POST /backend/provision", "POST /backend/migrate", "POST /backend/export",
      "POST /backend/admin-link", "POST /backend/payments-config", "POST /deploy", "POST /projects/sync",
      "GET /messages", "POST /backend/delete", "POST /account/revoke", "GET /api/account/balance",
      "POST /v1/messages/batches", "GET /v1/files", "DELETE /v1/files/file_1",
    ];
    const probe = `for ask in ${elsewhere.map((ask) => `'${ask}'`).join(" ")}; do set -- $ask; curl -sS -o /dev/null --max-time 20 -w "$1 $2 %{http_code}\\n" -X "$1" -H "x-api-key: $ANTHROPIC_API_KEY" -H 'content-type: application/json' -d '{}' "$ANTHROPIC_BASE_URL$2"; done`;
    const modes = [
      ["an account", { token }, () => service, token, "/api/v1/messages"],
      ["an own key", { key: ownKey }, () => vendor, ownKey, "/v1/messages"],
    ];
    for (const [mode, credentials, upstreamOf, key, aiPath] of modes) {
      const upstream = upstreamOf();
      await signIn(credentials);
      upstream.queue("POST", aiPath, { status: 529, json: { type: "error", error: { type: "overloaded_error", message: "Overloaded" } } });
      clearRuns();
      setScript(script(["system"], ["ask"], ["ask"], ["ask", "guessed-key"], ["beyond", "/api/event_logging/batch"], ["exec", probe], ["write", "notes/seen.txt", "a line the scan must find"], ["scan", key, "a line the scan must find"], ["result", "success", "0.01", "1", "false", "ok"]));
      const before = { service: service.requests.length, vendor: vendor.requests.length };
      const result = await app.run(`${hooks} return await agent.runAgent("p", { cwd: args[0] });`, product);
      assert.equal(result.ok, true, `${mode}: ${JSON.stringify(result)}`);
      const [run] = readRuns(control);
      assert.ok(relayed(run.env), JSON.stringify(run.env));
      // The upstream's own failure, its answer, and the relay's refusal of any other key.
      const answers = run.asked.split(/^status /m).slice(1);
      assert.equal(answers.length, 3, run.asked);
      assert.match(answers[0], /^529\n\{"type":"error","error":\{"type":"overloaded_error"/);
      assert.match(answers[1], /^200\nevent: message_start\n/);
      assert.ok(answers[1].includes('"text":"hello"') && answers[1].includes("event: message_stop"), answers[1]);
      assert.match(answers[2], /^401\n\{"error":\{"message":"invalid x-api-key","type":"authentication_error"\},"type":"error"\}/);
      // Its traffic beyond its AI, and everything the product's code asked, is not found; the run
      // ends well all the same.
      assert.equal(run.beyond, "/api/event_logging/batch 404\n");
      assert.equal(run.exec, elsewhere.map((ask) => `${ask} 404\n`).join(""));
      // Upstream: the two AI requests with the real key, and nothing else from the run (the
      // page's own calls carry its origin).
      for (const [name, stand] of [["service", service], ["vendor", vendor]]) {
        const fromRun = stand.requests.slice(before[name]).filter((request) => request.headers.origin === undefined);
        const expected = stand === upstream ? [[key, "POST", aiPath, "?beta=true", true], [key, "POST", aiPath, "?beta=true", true]] : [];
        assert.deepEqual(fromRun.map((request) => [request.headers["x-api-key"], request.method, request.path, request.query, request.authorized]), expected, `${mode}: the ${name}`);
      }
      assert.ok(run.scan.includes(`ANTHROPIC_API_KEY=${run.env.ANTHROPIC_API_KEY}`), "the scan saw the agent's own environment");
      assert.ok(run.scan.includes(`carries a line the scan must find ${path.join(run.cwd, "notes/seen.txt")}\n`), run.scan);
      assert.equal(run.scan.includes(key), false, `${mode}: the real key inside the sandbox`);
    }
    await signIn();
  });

  it("reads the agent's version, counts 1.99.9 as outdated and exit 1 as missing, and finds no node", async () => {
    const probe = () => app.run(`${hooks}
      const claude = await agent.detectAgent();
      return { claude, outdated: agent.isAgentOutdated(claude.version), node: await agent.detectNode() };`);
    assert.deepEqual(await probe(), { claude: { installed: true, version: "2.1.3" }, outdated: false, node: { installed: false } });
    writeFileSync(path.join(control, "version"), "1.99.9 (Claude Code)\n");
    assert.deepEqual((await probe()).claude, { installed: true, version: "1.99.9" });
    assert.equal((await probe()).outdated, true);
    writeFileSync(path.join(control, "version-exit"), "1\n");
    assert.deepEqual((await probe()).claude, { installed: false });
    rmSync(path.join(control, "version"));
    rmSync(path.join(control, "version-exit"));
  });

  it("runs programs through the process bridge with the native runner's semantics", async () => {
    const outcome = await app.run(`${hooks}
      const failure = await agent.execProgram("sh", ["-c", "printf '%0900d' 7; exit 2"]).then(() => null, (e) => e.message);
      const accepted = await agent.execProgram("sh", ["-c", "cat; echo oops >&2; exit 3"], { stdin: "çay\\n", allowNonZero: true });
      const missing = await agent.execProgram("no-such-program-here", []).then(() => null, (e) => typeof e);
      const lines = [];
      const quiet = await agent.execStreamed("true", [], (line, stream) => lines.push([line, stream]), { cwd: args[0] });
      const quietCode = await quiet.done;
      const refused = await agent.execStreamed("true", [], (line) => lines.push(line), { cwd: "/tmp" }).then(() => null, (e) => e);
      await new Promise((resolve) => setTimeout(resolve, 200));
      await agent.killProcess(quiet.pid);
      return { failure, accepted, missing, quietCode, refused, lines };`, product);
    assert.equal(outcome.failure, `exec sh exited 2: ${"0".repeat(500)}`);
    assert.deepEqual(outcome.accepted, { stdout: "çay\n", stderr: "oops\n", code: 3 });
    assert.equal(outcome.missing, "string");
    assert.equal(outcome.quietCode, 0);
    assert.equal(outcome.refused, "Güvenlik: '/tmp' Nirab proje dizini değil.");
    assert.deepEqual(outcome.lines, []);
  });

  it("refuses a folder outside the projects folder before and at the native guard", async () => {
    const outside = mkdtempSync(path.join(tmpdir(), "NirabProjects-"));
    const inner = path.join(outside, "NirabProjects", "x");
    mkdirSync(inner, { recursive: true });
    clearRuns();
    const results = await app.run(`${hooks}
      return [await agent.runAgent("p", { cwd: "/etc" }), await agent.runAgentStreamed("p", { cwd: args[0] })];`, inner);
    assert.equal(results[0].error, "Güvenlik: '/etc' dizininde çalışılamaz.");
    assert.equal(results[1].error, `Güvenlik: '${inner}' Nirab proje dizini değil.`);
    assert.deepEqual(readRuns(control), []);
    rmSync(outside, { recursive: true, force: true });
  });
});
