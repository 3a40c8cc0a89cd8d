// Streamed children when the application ends: however it ends in order, the process group of
// every streamed child still running is stopped.

import { test } from "node:test";
import assert from "node:assert/strict";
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
      assert.ok(members.every(isAlive));
      await end(appPid, own.env);
      await waitFor(() => !isAlive(appPid), { what: "the application to exit" });
      await waitFor(() => members.every((pid) => !isAlive(pid)), { what: "every group member to end" });
    } finally {
      await own.close();
    }
  });
}
