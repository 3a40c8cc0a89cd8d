// The prompt library in the real window: a spec run reaches the fake agent with the exact command
// line and the whole prompt on stdin, the product folder is made under the projects folder and is
// never reused, and the product-file helpers work through the shell's file service.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchApp, repoRoot } from "./harness.mjs";

const fakesDir = path.join(repoRoot, "tests/fakes");

function readRuns(dir) {
  const runs = path.join(dir, "runs");
  if (!existsSync(runs)) return [];
  return readdirSync(runs)
    .map(Number)
    .sort((a, b) => a - b)
    .map((n) => {
      const read = (name) => readFileSync(path.join(runs, String(n), name), "utf8");
      return { args: read("args").split("\0").slice(0, -1), cwd: read("cwd"), stdin: read("stdin") };
    });
}

describe("the prompt library in the window", () => {
  let app;
  let control;
  const hooks = "const prompts = window.__nirabTest.prompts;";

  before(async () => {
    control = mkdtempSync(path.join(tmpdir(), "nirab-fake-claude-"));
    app = await launchApp({
      env: {
        PATH: `${fakesDir}:${process.env.PATH}`,
        NIRAB_FAKE_CLAUDE_DIR: control,
        ANTHROPIC_API_KEY: null,
        ANTHROPIC_BASE_URL: null,
      },
    });
  });

  after(async () => {
    await app?.close();
    rmSync(control, { recursive: true, force: true });
  });

  it("runs the spec prompt in a new product folder with the idea, the honesty gate and the capability sentence", async () => {
    writeFileSync(path.join(control, "script"), "result\tsuccess\t0.04\t1\tfalse\t# Çiçek dükkanı\n");
    const idea = 'Çiçek siparişi uygulaması "hızlı" teslimatla';
    const outcome = await app.run(
      `${hooks}
       const folder = await prompts.createProductFolder(args[0]);
       const result = await prompts.runSpec("tr", { idea: args[0], cwd: folder, projectType: "mobile" });
       return { folder, result, expected: prompts.specPrompt("tr", args[0], "mobile"), sentence: prompts.capabilitySentence("tr") };`,
      idea,
    );
    const projects = path.join(app.profile.home, "NirabProjects");
    assert.equal(path.dirname(outcome.folder), projects);
    assert.match(path.basename(outcome.folder), /^cicek-siparisi-uygulamas-hzl-teslimatla-[0-9a-z]{4}$/);
    assert.ok(statSync(outcome.folder).isDirectory());
    assert.equal(outcome.result.ok, true, JSON.stringify(outcome.result));
    assert.equal(outcome.result.text, "# Çiçek dükkanı");
    assert.equal(outcome.result.costUsd, 0.04);

    const [run, ...more] = readRuns(control);
    assert.equal(more.length, 0);
    assert.deepEqual(run.args, ["-p", "--output-format", "json", "--max-turns", "1", "--allowedTools", "Read,Glob,Grep,LS", "--disallowedTools", "Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task", "--setting-sources", "user", "--strict-mcp-config"]);
    assert.equal(run.cwd, realpathSync(outcome.folder));
    assert.equal(run.stdin, outcome.expected);
    assert.ok(run.stdin.startsWith(`Bir founder şu fikri anlattı: "${idea}".`));
    assert.ok(run.stdin.includes("DÜRÜSTLÜK KAPISI (fizibilite)"));
    assert.ok(run.stdin.includes(outcome.sentence));
    assert.ok(outcome.sentence.startsWith("Nirab'in KURABİLDİĞİ: "));
  });

  it("never reuses an existing product folder", async () => {
    const folders = await app.run(
      `${hooks} const made = []; for (let i = 0; i < 5; i++) made.push(await prompts.createProductFolder("Aynı fikir")); return made;`,
    );
    assert.equal(new Set(folders).size, 5);
    for (const folder of folders) assert.deepEqual(readdirSync(folder), []);
  });

  it("writes the backend address file and reads only regular migrations", async () => {
    const folder = await app.run(`${hooks} return await prompts.createProductFolder("Migrations");`);
    const migrations = path.join(folder, "supabase/migrations");
    mkdirSync(migrations, { recursive: true });
    writeFileSync(path.join(migrations, "0002_b.sql"), "create table b();");
    writeFileSync(path.join(migrations, "0001_a.sql"), "create table a();");
    const outside = mkdtempSync(path.join(tmpdir(), "nirab-outside-"));
    writeFileSync(path.join(outside, "secret.sql"), "select 'secret';");
    symlinkSync(path.join(outside, "secret.sql"), path.join(migrations, "0003_link.sql"));
    try {
      const outcome = await app.run(
        `${hooks}
         await prompts.writeEnvLocal(args[0], { url: "https://abc.supabase.co", anonKey: "anon" });
         const names = await prompts.listMigrations(args[0]);
         return { names, sql: await prompts.readMigrations(args[0], [...names, "0003_link.sql", "../../x.sql"]) };`,
        folder,
      );
      assert.deepEqual(outcome.names, ["0001_a.sql", "0002_b.sql"]);
      assert.equal(outcome.sql, "create table a();\ncreate table b();");
      assert.equal(readFileSync(path.join(folder, ".env.local"), "utf8"), "VITE_SUPABASE_URL=https://abc.supabase.co\nVITE_SUPABASE_ANON_KEY=anon\n");
    } finally {
      rmSync(outside, { recursive: true, force: true });
    }
  });
});
