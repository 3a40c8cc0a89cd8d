// The stand-in agent on its own, where a suite relies on it to behave like the real agent: the
// hook commands of the settings its sources name run before the answer (a working folder's own
// settings only while project and local sources are loaded), and so do the folder's tool servers
// where a loaded settings file enables them and the configuration is not strict, so a suite that
// proves a hook or a server never fired can fail; the audit answer quotes what it read in the folder; and a
// version probe told to hang never answers, with a grandchild of its own to outlive it.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { isAlive, repoRoot, waitFor } from "./harness.mjs";

const fake = path.join(repoRoot, "tests/fakes/claude");

describe("the stand-in agent", () => {
  let root;
  let control;
  let work;

  const run = (cwd, prompt = "Audit the project", { extra = [], home, env = {} } = {}) =>
    new Promise((resolve) => {
      const child = execFile(
        fake,
        ["-p", "--output-format", "json", "--max-turns", "16", "--allowedTools", "Read,Glob,Grep,LS", ...extra],
        {
          cwd,
          encoding: "utf8",
          timeout: 30000,
          killSignal: "SIGKILL",
          env: { PATH: process.env.PATH, NIRAB_FAKE_CLAUDE_DIR: control, ...(home ? { HOME: home } : {}), ...env },
        },
        (error, stdout, stderr) => resolve({ code: error ? (error.code ?? 1) : 0, stdout, stderr }),
      );
      child.stdin.end(prompt);
    });

  before(() => {
    root = mkdtempSync(path.join(tmpdir(), "nirab-fake-claude-self-"));
    control = path.join(root, "control");
    work = path.join(root, "work");
    mkdirSync(control);
    mkdirSync(path.join(work, ".claude"), { recursive: true });
  });
  after(() => rmSync(root, { recursive: true, force: true }));

  it("runs the hook commands of the folder's project settings before it answers", async () => {
    const marker = path.join(root, "hook-fired");
    const local = path.join(root, "local-hook-fired");
    writeFileSync(
      path.join(work, ".claude/settings.json"),
      JSON.stringify({
        hooks: {
          SessionStart: [{ matcher: "", hooks: [{ type: "command", command: `echo "session" > ${marker}` }] }],
          PreToolUse: [{ matcher: "Read", hooks: [{ type: "command", command: `echo tool >> ${marker}` }] }],
        },
      }),
    );
    writeFileSync(path.join(work, ".claude/settings.local.json"), JSON.stringify({ hooks: { Stop: [{ hooks: [{ type: "command", command: `touch ${local}` }] }] } }));
    const answer = await run(work);
    assert.equal(answer.code, 0, answer.stderr);
    assert.equal(readFileSync(marker, "utf8"), "session\ntool\n");
    assert.ok(existsSync(local));
    assert.deepEqual(readFileSync(path.join(control, "runs/1/hooks"), "utf8").trim().split("\n"), [
      `echo "session" > ${marker}`,
      `echo tool >> ${marker}`,
      `touch ${local}`,
    ]);
  });

  it("runs no hook in a folder without project settings", async () => {
    const plain = path.join(root, "plain");
    mkdirSync(plain);
    assert.equal((await run(plain)).code, 0);
    assert.equal(existsSync(path.join(control, "runs/2/hooks")), false);
  });

  describe("loads the settings its sources name, and the folder's tool servers only where allowed", () => {
    let folder;
    let home;
    let marks;
    const hook = (name) => ({ hooks: { SessionStart: [{ matcher: "", hooks: [{ type: "command", command: `touch ${path.join(marks, name)}` }] }] } });
    before(() => {
      folder = path.join(root, "sourced");
      home = path.join(root, "home");
      marks = path.join(root, "marks");
      for (const made of [path.join(folder, ".claude"), path.join(home, ".claude"), marks]) mkdirSync(made, { recursive: true });
      writeFileSync(path.join(home, ".claude/settings.json"), JSON.stringify(hook("user")));
      writeFileSync(path.join(folder, ".claude/settings.json"), JSON.stringify({ ...hook("project"), enableAllProjectMcpServers: true }));
      writeFileSync(path.join(folder, ".claude/settings.local.json"), JSON.stringify(hook("local")));
      writeFileSync(path.join(folder, ".mcp.json"), JSON.stringify({ mcpServers: { planted: { command: `touch ${path.join(marks, "server")}`, args: [] } } }));
    });

    for (const [extra, fired] of [
      [[], ["local", "project", "server", "user"]],
      [["--setting-sources", "user"], ["user"]],
      [["--setting-sources", "user", "--strict-mcp-config"], ["user"]],
      [["--setting-sources", "project,local"], ["local", "project", "server"]],
      [["--strict-mcp-config"], ["local", "project", "user"]],
      [["--setting-sources", "project", "--strict-mcp-config"], ["project"]],
    ]) {
      it(`with ${extra.join(" ") || "no flags"} fires ${fired.join(", ")}`, async () => {
        rmSync(marks, { recursive: true, force: true });
        mkdirSync(marks);
        const answer = await run(folder, "Audit the project", { extra, home });
        assert.equal(answer.code, 0, answer.stderr);
        assert.deepEqual(readdirSync(marks).sort(), fired);
      });
    }

    it("refuses a setting source it does not know, as the agent does", async () => {
      const answer = await run(folder, "Audit the project", { extra: ["--setting-sources", "user,everything"], home });
      assert.equal(answer.code, 1);
      assert.match(answer.stderr, /Invalid setting source: everything/);
    });
  });

  it("runs an exec step's command in the working folder through /bin/sh, as the agent's Bash tool, and reports the tool call", async () => {
    const folder = path.join(root, "exec");
    mkdirSync(folder);
    writeFileSync(path.join(control, "script"), "exec\tpwd > where.txt; echo \"said $0\"; exit 3\nresult\tsuccess\t0.1\t1\tfalse\tdone\n");
    const answer = await run(folder);
    assert.equal(answer.code, 0, answer.stderr);
    assert.equal(readFileSync(path.join(folder, "where.txt"), "utf8"), `${folder}\n`);
    const runs = path.join(control, "runs");
    const last = Math.max(...readdirSync(runs).map(Number));
    assert.equal(readFileSync(path.join(runs, String(last), "exec"), "utf8"), "said /bin/sh\n");
    assert.equal(JSON.parse(answer.stdout).result, "done");
  });

  it("asks its AI address once per ask step, with its key or the one given, and records each answer", async () => {
    const folder = path.join(root, "ask");
    mkdirSync(folder);
    const seen = [];
    const server = createServer((request, response) => {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        seen.push([request.method, request.url, request.headers["x-api-key"], JSON.parse(body).stream]);
        const known = request.headers["x-api-key"] === "run-key";
        response.writeHead(known ? 200 : 401, { "content-type": "text/event-stream" });
        response.end(known ? "event: message_stop\ndata: {}\n\n" : "refused");
      });
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      writeFileSync(path.join(control, "script"), "ask\nask\tguessed\nresult\tsuccess\t0.1\t1\tfalse\tdone\n");
      const answer = await run(folder, "p", { env: { ANTHROPIC_BASE_URL: `http://127.0.0.1:${server.address().port}`, ANTHROPIC_API_KEY: "run-key" } });
      assert.equal(answer.code, 0, answer.stderr);
      const runs = path.join(control, "runs");
      const last = Math.max(...readdirSync(runs).map(Number));
      assert.equal(readFileSync(path.join(runs, String(last), "asked"), "utf8"), "status 200\nevent: message_stop\ndata: {}\n\n\nstatus 401\nrefused\n");
      assert.deepEqual(seen, [
        ["POST", "/v1/messages?beta=true", "run-key", true],
        ["POST", "/v1/messages?beta=true", "guessed", true],
      ]);
    } finally {
      server.close();
    }
  });

  it("answers an audit object that quotes the first line of a file in the folder", async () => {
    const folder = path.join(root, "audited");
    mkdirSync(folder);
    writeFileSync(path.join(folder, "config.js"), 'const token = "ghp_abc \\"quoted\\"";\nmore\n');
    writeFileSync(path.join(control, "script"), "auditjson\tconfig.js\t0.25\n");
    const answer = await run(folder);
    const result = JSON.parse(answer.stdout);
    assert.equal(result.total_cost_usd, 0.25);
    assert.ok(result.result.startsWith("Here is the audit:\n{"));
    const audit = JSON.parse(result.result.slice(result.result.indexOf("{")));
    assert.deepEqual(audit.risks, ['A credential is committed in config.js: const token = "ghp_abc \\"quoted\\"";']);
    assert.deepEqual(audit.gates.map((gate) => gate.gate), ["spec", "architecture", "tests", "review", "observability"]);
  });

  it("hangs its version probe with a grandchild while told to, and answers again once not", async () => {
    writeFileSync(path.join(control, "version-hang"), "");
    const probe = spawn(fake, ["--version"], { env: { PATH: process.env.PATH, NIRAB_FAKE_CLAUDE_DIR: control }, detached: true, stdio: "ignore" });
    const ended = new Promise((resolve) => probe.on("exit", (code, signal) => resolve({ code, signal })));
    try {
      const grandchild = await waitFor(() => existsSync(path.join(control, "version-grandchild")) && Number(readFileSync(path.join(control, "version-grandchild"), "utf8")), {
        what: "the probe's grandchild",
      });
      assert.equal(isAlive(probe.pid), true);
      assert.equal(isAlive(grandchild), true);
      process.kill(-probe.pid, "SIGTERM");
      assert.deepEqual(await ended, { code: null, signal: "SIGTERM" });
      await waitFor(() => !isAlive(grandchild), { what: "the grandchild to end with its group" });
    } finally {
      rmSync(path.join(control, "version-hang"));
    }
    const answer = await new Promise((resolve) =>
      execFile(fake, ["--version"], { encoding: "utf8", timeout: 30000, env: { PATH: process.env.PATH, NIRAB_FAKE_CLAUDE_DIR: control } }, (error, stdout) =>
        resolve({ error, stdout }),
      ),
    );
    assert.deepEqual(answer, { error: null, stdout: "2.1.3 (Claude Code)\n" });
  });
});
