// Children when the application ends: however it ends in order, the process group of every
// streamed and one-shot child still running is stopped; and when it is killed outright, its
// children die with it.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { launchApp, isAlive, waitFor } from "./harness.mjs";
import { child, grandchildOf, startStreamed } from "./streamed_runs.mjs";
import { closeWindow } from "../fakes/desktop.mjs";


// The close button's message (as a window manager sends it), and SIGTERM, which takes the same
// orderly exit as the process service's exit. Each launch is the only window on the display.
const endings = {
  "closing the window": async (appPid, env) => assert.ok(await closeWindow("Nirab", env)),
  "SIGTERM to the application": (appPid) => process.kill(appPid, "SIGTERM"),
};
for (const [ending, end] of Object.entries(endings)) {
  test(`${ending} stops every streamed child's process group`, async () => {
    const own = await launchApp();
    try {
      const appPid = await own.pid();
      const members = [];
      for (let i = 0; i < 2; i++) {
        const pid = await startStreamed(own, { program: child, args: ["grandchild:60000", "sleep:60000"] });
        members.push(pid, await grandchildOf(own, pid));
      }
      // A one-shot run still waiting for its child (as an agent run does), with a grandchild.
      members.push(...(await startOneShot(own, ["grandchild:60000", "sleep:60000"])));
      assert.ok(members.every(isAlive));
      await end(appPid, own.env);
      await waitFor(() => !isAlive(appPid), { what: "the application to exit" });
      await waitFor(() => members.every((pid) => !isAlive(pid)), { what: "every group member to end" });
    } finally {
      await own.close();
    }
  });
}

// Starts a one-shot `exec` that the page does not wait for, and answers the ids of its child and
// of the grandchild that child starts (steps written to a file, as the page sees no output yet).
async function startOneShot(app, steps) {
  const file = path.join(app.profile.home, `exec-${Math.random().toString(36).slice(2)}.pid`);
  await app.run(
    `window.__nirabExec = window.__NIRAB__.invoke("exec", { program: args[0], args: args[1] }).catch(() => {});`,
    child,
    [`pidfile:${file}`, ...steps],
  );
  const readNumbers = (file) => {
    try {
      return readFileSync(file, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {
      return [];
    }
  };
  const pid = await waitFor(() => readNumbers(file)[0], { what: "the exec child's pid" });
  if (!steps.some((step) => step.startsWith("grandchild:"))) return [pid];
  return [pid, await waitFor(() => readNumbers(`/proc/${pid}/task/${pid}/children`)[0], { what: "the exec grandchild" })];
}

// A killed application runs no exit code at all: each child still goes, by the parent-death
// signal it was started with.
test("killing the application outright ends every streamed and one-shot child", async () => {
  const own = await launchApp();
  try {
    const appPid = await own.pid();
    const children = [await startStreamed(own, { program: child, args: ["sleep:60000"] })];
    children.push(...(await startOneShot(own, ["sleep:60000"])));
    assert.ok(children.every(isAlive));
    process.kill(appPid, "SIGKILL");
    await waitFor(() => !isAlive(appPid), { what: "the application to die" });
    await waitFor(() => children.every((pid) => !isAlive(pid)), { what: "every child to end" });
  } finally {
    await own.close();
  }
});
