// Running programs from the real window: one-shot runs, streamed runs on a page channel and
// stopping process groups.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { launchApp, isAlive, waitFor, sleep } from "./harness.mjs";
import { child, childSandbox, exitCodeOf, grandchildOf, startStreamed, streamedEvents } from "./streamed_runs.mjs";

let app;
let projects;

before(async () => {
  app = await launchApp({ settings: childSandbox });
  projects = (await app.invoke("nirab_projects_base")).value;
});

after(async () => {
  await app?.close();
});

test("exec answers what a program printed and how it ended", async () => {
  assert.deepEqual(await app.invoke("exec", { program: "echo", args: ["hello", "two words"] }), {
    ok: true,
    value: { stdout: "hello two words\n", stderr: "", code: 0 },
  });
  const folder = path.join(projects, "product");
  mkdirSync(folder, { recursive: true });
  const answer = await app.invoke("exec", {
    program: child,
    args: ["cwd", "env:CI", "env:PATH", "stdin", "err:bad \\xff\\n", "exit:4"],
    cwd: folder,
    env: { CI: "1", PATH: "/nowhere" },
    stdin: "fed\n",
  });
  assert.deepEqual(answer, {
    ok: true,
    value: { stdout: `${folder}\nCI=1\nPATH=${app.env.PATH}\nfed\n`, stderr: "bad \uFFFD\n", code: 4 },
  });
});

test("exec refusals and failures reach the page as error texts", async () => {
  const cases = [
    [{ program: child, args: [], cwd: "/tmp" }, "Güvenlik: '/tmp' Nirab proje dizini değil."],
    [{ program: child, args: [], cwd: "/no/such/folder" }, "Güvenlik: '/no/such/folder' geçerli bir proje dizini değil."],
    [{ program: "nirab-no-such-program", args: [] }, "No such file or directory (os error 2)"],
    [{ program: child }, "invalid args `args` for command `exec`: command exec missing required key args"],
  ];
  for (const [request, error] of cases) assert.deepEqual(await app.invoke("exec", request), { ok: false, error });
  const killBadPid = await app.invoke("kill_process", { pid: -1 });
  assert.equal(killBadPid.ok, false);
  assert.match(killBadPid.error, /^invalid args `pid` for command `kill_process`/);
});

test("other commands are answered while a long exec runs", async () => {
  const order = await app.run(`
    const order = [];
    const long = window.__NIRAB__.invoke("exec", { program: args[0], args: ["sleep:2000"] }).then(() => order.push("exec"));
    await window.__NIRAB__.invoke("nirab_projects_base").then(() => order.push("projects"));
    await long;
    return order;`, child);
  assert.deepEqual(order, ["projects", "exec"]);
});

test("exec_streamed delivers 100,000 lines complete and in order, the exit event last", async () => {
  const summary = await app.run(`
    const lines = [];
    let misplaced = 0, others = 0, exitCode = null, afterExit = 0;
    let settle;
    const exited = new Promise((resolve) => (settle = resolve));
    const channel = new window.__NIRAB__.Channel();
    channel.onmessage = (event) => {
      if (exitCode !== null) afterExit++;
      if (event.kind === "exit") { exitCode = event.code; settle(); return; }
      if (event.kind !== "stdout") { others++; return; }
      if (Number(event.line.slice(0, 9)) !== lines.length) misplaced++;
      lines.push(event.line);
    };
    await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["lines:100000:80"], onEvent: channel });
    await exited;
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { count: lines.length, misplaced, others, exitCode, afterExit,
             lengths: [...new Set(lines.map((line) => line.length))] };`, child);
  assert.deepEqual(summary, { count: 100000, misplaced: 0, others: 0, exitCode: 0, afterExit: 0, lengths: [80] });
});

test("lines for a channel the page does not have are passed over without shifting another run's lines", async () => {
  // Both floods share the batches: a run skipped for its unknown channel must still use up its
  // texts, or the other channel would be handed the stray lines.
  const summary = await app.run(`
    let count = 0, misplaced = 0, exitCode = null;
    let settle;
    const exited = new Promise((resolve) => (settle = resolve));
    const channel = new window.__NIRAB__.Channel();
    channel.onmessage = (event) => {
      if (event.kind === "exit") { exitCode = event.code; settle(); return; }
      if (event.kind !== "stdout" || Number(event.line.slice(0, 9)) !== count || event.line.length !== 80) misplaced++;
      count++;
    };
    // Announced over the wire as the page's own, without a channel on the page's side.
    window.webkit.messageHandlers.shellBridge.postMessage(JSON.stringify({ channel: 7 }));
    const stray = window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["lines:50000:40"], onEvent: { __shellChannel: 7 } });
    await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["lines:50000:80"], onEvent: channel });
    const strayAnswer = await stray;
    await exited;
    return { count, misplaced, exitCode, strayStarted: typeof strayAnswer === "number" };`, child);
  assert.deepEqual(summary, { count: 50000, misplaced: 0, exitCode: 0, strayStarted: true });
});

test("exec_streamed refuses a channel the page never made, or one a run already had, and starts nothing", async () => {
  const ids = [12345, -5, 2 ** 53];
  const markers = ids.map((_, i) => path.join(projects, `unmade-channel-${i}.pid`));
  const answers = [];
  for (const [i, id] of ids.entries())
    answers.push(await app.invoke("exec_streamed", { program: child, args: [`pidfile:${markers[i]}`], onEvent: { __shellChannel: id } }));
  const reusedMarker = path.join(projects, "reused-channel.pid");
  const reused = await app.run(`
    const channel = new window.__NIRAB__.Channel();
    let settle;
    const exited = new Promise((resolve) => (settle = resolve));
    channel.onmessage = (event) => { if (event.kind === "exit") settle(); };
    await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: [], onEvent: channel });
    await exited;
    try {
      await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["pidfile:" + args[1]], onEvent: channel });
      return { ok: true };
    } catch (error) {
      return { ok: false, error, id: channel.id };
    }`, child, reusedMarker);
  const refusal = (id) => `invalid args \`onEvent\` for command \`exec_streamed\`: channel ${id} was not made by this page or was already used`;
  assert.deepEqual(answers, [
    { ok: false, error: refusal("12345") },
    { ok: false, error: refusal("-5") },
    { ok: false, error: refusal("9007199254740992") },
  ]);
  assert.deepEqual(reused, { ok: false, error: refusal(String(reused.id)), id: reused.id });
  await sleep(500);
  assert.deepEqual([...markers, reusedMarker].filter((marker) => existsSync(marker)), []);
});

test("exec_streamed delivers awkward lines exactly as the child wrote them, each as its own event", async () => {
  // One write per step: the lines of one read travel together, so quotes, backslashes, empty
  // lines, inner carriage returns, NUL characters and invalid bytes must all survive being packed and split.
  const steps = [
    String.raw`out:say "hi"\t\\path\\\n\nx\ry\r\n`,
    String.raw`out:bad \xff\xfe end\n\xe2\x80\xa8 sep \xc3\xa7\n`,
    String.raw`err:one\n\ntwo`,
    String.raw`out:\x01\x1f [2,5] {"kind":"exit"}\n`,
    String.raw`out:a\x00b\x00\nafter nul\n`,
    "out:no line feed at the end",
  ];
  const pid = await startStreamed(app, { program: child, args: steps });
  assert.equal(await exitCodeOf(app, pid), 0);
  const events = await streamedEvents(app, pid);
  const of = (kind) => events.filter((event) => event.kind === kind);
  assert.deepEqual(of("stdout"), [
    { kind: "stdout", line: 'say "hi"\t\\path\\' },
    { kind: "stdout", line: "" },
    { kind: "stdout", line: "x\ry" },
    { kind: "stdout", line: "bad \uFFFD\uFFFD end" },
    { kind: "stdout", line: "\u2028 sep \u00e7" },
    { kind: "stdout", line: '\u0001\u001f [2,5] {"kind":"exit"}' },
    { kind: "stdout", line: "a\u0000b\u0000" },
    { kind: "stdout", line: "after nul" },
    { kind: "stdout", line: "no line feed at the end" },
  ]);
  assert.deepEqual(of("stderr"), [
    { kind: "stderr", line: "one" },
    { kind: "stderr", line: "" },
    { kind: "stderr", line: "two" },
  ]);
  assert.deepEqual(events.at(-1), { kind: "exit", code: 0 });
  assert.equal(events.length, 13);
});

test("a refused exec_streamed fails at the call and sends nothing", async () => {
  const outcome = await app.run(`
    const events = [];
    const channel = new window.__NIRAB__.Channel();
    channel.onmessage = (event) => events.push(event);
    let error = null;
    try {
      await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["out:x\\\\n"], cwd: "/tmp", onEvent: channel });
    } catch (text) { error = text; }
    await new Promise((resolve) => setTimeout(resolve, 300));
    return { error, events };`, child);
  assert.deepEqual(outcome, { error: "Güvenlik: '/tmp' Nirab proje dizini değil.", events: [] });
});

test("kill_process stops a streamed child and its grandchild", async () => {
  const pid = await startStreamed(app, { program: child, args: ["grandchild:60000", "out:working\\n", "sleep:60000"] });
  const grandchild = await grandchildOf(app, pid);
  assert.ok(isAlive(pid) && isAlive(grandchild));
  assert.deepEqual(await app.invoke("kill_process", { pid }), { ok: true, value: null });
  assert.equal(await exitCodeOf(app, pid), -1);
  await waitFor(() => !isAlive(pid) && !isAlive(grandchild), { what: "both processes to end" });
  const events = await streamedEvents(app, pid);
  assert.deepEqual(events.at(-1), { kind: "exit", code: -1 });
  assert.ok(events.some((e) => e.line === "working"));
});

test("kill_process leaves a child of exec alone", async () => {
  const pidFile = path.join(app.profile.home, "exec-child.pid");
  const running = app.run(
    "return await window.__NIRAB__.invoke('exec', { program: args[0], args: ['pidfile:' + args[1], 'sleep:1500', 'out:finished\\\\n'] });",
    child,
    pidFile,
  );
  const pid = await waitFor(() => existsSync(pidFile) && Number(readFileSync(pidFile, "utf8")), { what: "the pid file" });
  assert.deepEqual(await app.invoke("kill_process", { pid }), { ok: true, value: null });
  await sleep(200);
  assert.ok(isAlive(pid), "the exec child still runs");
  assert.deepEqual(await running, { stdout: "finished\n", stderr: "", code: 0 });
});

test("after a page reload the old page's channels reach nothing of the new page", async () => {
  // The old page handles lines slowly, so many are still on their way when it goes away.
  await app.run(
    `const channel = new window.__NIRAB__.Channel();
     channel.onmessage = () => { const until = performance.now() + 0.05; while (performance.now() < until); };
     await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["lines:200000:80"], onEvent: channel });
     await new Promise((resolve) => setTimeout(resolve, 300));`,
    child,
  );
  await app.reload();
  // The old page's lines are still on their way; none may reach this page's channel, and the
  // batch the old page was in the middle of must not hold up this one's.
  const events = await app.run(
    `const events = [];
     let settle;
     const exited = new Promise((resolve) => (settle = resolve));
     const channel = new window.__NIRAB__.Channel();
     channel.onmessage = (event) => { events.push(event); if (event.kind === "exit") settle(); };
     await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["out:after\\n"], onEvent: channel });
     await exited;
     await new Promise((resolve) => setTimeout(resolve, 500));
     return events;`,
    child,
  );
  assert.deepEqual(events, [{ kind: "stdout", line: "after" }, { kind: "exit", code: 0 }]);
});

test("lines keep arriving while the window is hidden", async () => {
  const own = await launchApp();
  try {
    // Unmapped, the page is hidden and gets no animation frames.
    const windows = execFileSync("xdotool", ["search", "--pid", String(await own.pid())], { env: own.env })
      .toString().trim().split("\n");
    for (const id of windows) execFileSync("xdotool", ["windowunmap", id], { env: own.env });
    await waitFor(() => own.execute("return document.hidden"), { what: "the page to be hidden" });
    const received = await own.run(
      `let count = 0, settle;
       const exited = new Promise((resolve) => (settle = resolve));
       const channel = new window.__NIRAB__.Channel();
       channel.onmessage = (event) => (event.kind === "exit" ? settle() : count++);
       await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["lines:50000:80"], onEvent: channel });
       await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 15000))]);
       return count;`,
      child,
    );
    assert.equal(received, 50000);
  } finally {
    await own.close();
  }
});
