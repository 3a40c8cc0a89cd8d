// Streamed runs started from the page, for the suites that drive the process commands: the test
// child program, the run's events as the page's channel received them, its exit code and the
// grandchild it reports.

import path from "node:path";
import { buildDir, waitFor } from "./harness.mjs";

export const child = path.join(buildDir, "tests/nirab-test-child");

// What a launch that runs the test child in a product folder shares with its sandbox: the
// child's folder, read-only, since a clone under /tmp lies where the sandbox hides everything.
export const childSandbox = { testSandboxFolders: [{ path: path.dirname(child), writable: false }] };

// Starts a streamed run in the page; its events collect in window.__runs[pid].
export async function startStreamed(app, request) {
  return app.run(
    `window.__runs ??= {};
     const events = [];
     let settle;
     const exited = new Promise((resolve) => (settle = resolve));
     const channel = new window.__NIRAB__.Channel();
     channel.onmessage = (event) => {
       events.push(event);
       if (event.kind === "exit") settle(event.code);
     };
     const pid = await window.__NIRAB__.invoke("exec_streamed", { ...args[0], onEvent: channel });
     window.__runs[pid] = { events, exited };
     return pid;`,
    request,
  );
}

export async function streamedEvents(app, pid) {
  return app.execute("return window.__runs[arguments[0]].events", pid);
}

export async function exitCodeOf(app, pid) {
  return app.run("return await window.__runs[args[0]].exited", pid);
}

export async function grandchildOf(app, pid) {
  const line = await waitFor(
    async () => (await streamedEvents(app, pid)).find((e) => e.kind === "stdout" && /^grandchild \d+$/.test(e.line)),
    { what: "the grandchild's pid" },
  );
  return Number(line.line.split(" ")[1]);
}
