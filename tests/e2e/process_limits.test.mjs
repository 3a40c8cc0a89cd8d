// Children that print far more than the page can take: a streamed run is slowed down to the
// page's pace instead of piling its output up in the application, and loses or reorders nothing;
// a one-shot run past its capture limit fails with a text naming the limit.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { launchApp } from "./harness.mjs";
import { child } from "./streamed_runs.mjs";

// Three million numbered lines: about 75 MB of output, far more lines than the page handles in
// the time the child needs to print them.
const LINES = 3000000;
const LINE_BYTES = 24;

let app;
let appPid;
before(async () => {
  app = await launchApp();
  appPid = await app.pid();
});
after(async () => app?.close());

function residentMiB(pid) {
  const kib = Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m)[1]);
  return kib / 1024;
}

test("a streamed flood keeps the application's memory bounded and every line in order", async () => {
  const before = residentMiB(appPid);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, residentMiB(appPid))), 50);
  let result;
  try {
    result = await app.runLong(
      `const [program, lines, bytes] = args;
       let received = 0, misplaced = 0, afterExit = 0, exitCode = null;
       let settle;
       const exited = new Promise((resolve) => (settle = resolve));
       const channel = new window.__NIRAB__.Channel();
       channel.onmessage = (event) => {
         if (exitCode !== null) afterExit++;
         if (event.kind === "exit") { exitCode = event.code; settle(); return; }
         if (event.kind !== "stdout" || Number(event.line.slice(0, 9)) !== received || event.line.length !== bytes) misplaced++;
         received++;
       };
       await window.__NIRAB__.invoke("exec_streamed", { program, args: ["lines:" + lines + ":" + bytes], onEvent: channel });
       await exited;
       await new Promise((resolve) => setTimeout(resolve, 200));
       return { received, misplaced, afterExit, exitCode };`,
      child,
      LINES,
      LINE_BYTES,
    );
  } finally {
    clearInterval(sampler);
  }
  assert.deepEqual(result, { received: LINES, misplaced: 0, afterExit: 0, exitCode: 0 });
  // Unbounded, the queued lines alone take half a GiB and more; bounded, the application grows by
  // a few MiB here, however long the flood.
  const grown = peak - before;
  assert.ok(grown < 220, `the application grew by ${grown.toFixed(0)} MiB while the child flooded its output`);
});

test("a long streamed flood leaves nothing of its batches in the application's memory", async () => {
  // 240 MB of lines: a batch whose call's arguments stayed behind in the application once the
  // page had it would show here as growth of about as much, for good.
  const lines = 2000000;
  const bytes = 120;
  const before = residentMiB(appPid);
  const result = await app.runLong(
    `const [program, lines, bytes] = args;
     let received = 0, misplaced = 0, exitCode = null;
     let settle;
     const exited = new Promise((resolve) => (settle = resolve));
     const channel = new window.__NIRAB__.Channel();
     channel.onmessage = (event) => {
       if (event.kind === "exit") { exitCode = event.code; settle(); return; }
       if (event.kind !== "stdout" || Number(event.line.slice(0, 9)) !== received || event.line.length !== bytes) misplaced++;
       received++;
     };
     await window.__NIRAB__.invoke("exec_streamed", { program, args: ["lines:" + lines + ":" + bytes], onEvent: channel });
     await exited;
     return { received, misplaced, exitCode };`,
    child,
    lines,
    bytes,
  );
  assert.deepEqual(result, { received: lines, misplaced: 0, exitCode: 0 });
  const grown = residentMiB(appPid) - before;
  assert.ok(grown < 60, `the application kept ${grown.toFixed(0)} MiB after a flood of 240 MB had been delivered`);
});

test("a one-shot run printing past 64 MiB fails with a text naming the limit", async () => {
  const outcome = await app.invoke("exec", { program: child, args: ["mb:80:out"] });
  assert.equal(outcome.ok, false);
  assert.equal(
    outcome.error,
    "the program wrote more than 64 MiB to stdout, the most a run's output may hold; it was stopped",
  );
  const other = await app.invoke("exec", { program: child, args: ["mb:80:err"] });
  assert.match(String(other.error), /more than 64 MiB to stderr/);
});
