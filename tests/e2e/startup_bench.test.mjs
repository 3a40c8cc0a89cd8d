// The start-up benchmark's own figures on a window that shows nothing but backgrounds for a few
// seconds, as the application's does on a loaded machine: it is timed to the frame it draws, not
// to the still-empty window, and the bare engine's empty page to its white page, not to the
// toolkit's grey that comes before it.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { buildDir } from "./harness.mjs";

const bench = path.join(buildDir, "bench/bench_startup");
const lateWindow = path.join(buildDir, "tests/late_window");

// bench_startup takes programs without arguments: each window's timing goes into a script that
// hands over to late_window in the same process.
function programs(table) {
  const folder = mkdtempSync(path.join(tmpdir(), "nirab-late-window-"));
  const named = Object.entries(table).map(([name, args]) => {
    const script = path.join(folder, name);
    writeFileSync(script, `#!/bin/sh\nexec ${lateWindow} ${args}\n`);
    chmodSync(script, 0o755);
    return `${name}=${script}`;
  });
  return { named, cleanup: () => rmSync(folder, { recursive: true, force: true }) };
}

// One run of the benchmark, ended with its process group after two minutes.
function runBench(args) {
  return new Promise((resolve) => {
    const child = spawn(bench, args, { stdio: ["ignore", "pipe", "pipe"], detached: true });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => process.kill(-child.pid, "SIGKILL"), 120000);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    });
  });
}

// "  slow         first frame  3012.4 ms (3005.1-3019.7)" -> the lowest of the runs
function fastestFrame(stdout, name) {
  const line = stdout.split("\n").find((text) => text.trimStart().startsWith(`${name} `) && text.includes("first frame"));
  assert.ok(line, `no first frame for ${name} in:\n${stdout}`);
  return Number(line.match(/\(([\d.]+)-/)[1]);
}

const cases = [
  {
    what: "a window that shows its grey and then its page background before the interface",
    // grey 1.5 s, the page background 1.5 s, then the content: a fixed two-second wait would take
    // the page background, steady from 1.5 s on, for the settled frame
    table: { slow: "1500 1500", quick: "0 0" },
    args: [],
    drawnAt: { slow: 3000 },
    quick: ["quick"],
  },
  {
    what: "an empty page that turns white three seconds after its grey",
    table: { plain: "3000 0 plain" },
    args: ["--plain", "plain"],
    drawnAt: { plain: 3000 },
    quick: [],
  },
];

for (const { what, table, args, drawnAt, quick } of cases) {
  test(`${what} is timed to the frame it draws`, async () => {
    const { named, cleanup } = programs(table);
    try {
      const { code, stdout, stderr } = await runBench(["--runs", "2", "--idle", "0", ...args, ...named]);
      assert.equal(code, 0, `bench_startup failed: ${stderr}`);
      for (const [name, at] of Object.entries(drawnAt)) {
        const fastest = fastestFrame(stdout, name);
        assert.ok(fastest >= at, `${name}: first frame after ${fastest} ms, drawn only at ${at} ms`);
      }
      for (const name of quick) {
        const fastest = fastestFrame(stdout, name);
        assert.ok(fastest < 1500, `${name}: first frame after ${fastest} ms, drawn at once`);
      }
    } finally {
      cleanup();
    }
  });
}

test("a --plain that names no program is refused before anything runs", async () => {
  const { named, cleanup } = programs({ plain: "0 0 plain" });
  try {
    const { code, stderr, stdout } = await runBench(["--plain", "other", ...named]);
    assert.equal(code, 2);
    assert.match(stderr, /--plain other names no program/);
    assert.equal(stdout, "");
  } finally {
    cleanup();
  }
});
