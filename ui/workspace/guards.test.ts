import { describe, expect, it } from "vitest";

import type { ProbeResult } from "../account/probe";
import type { BuildStatus } from "../pipeline/buildState";
import { handleCloseRequest } from "./closeGuard";
import { createConnectionTester, type ConnectionTestState } from "./connectionTest";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("overlapping connection tests", () => {
  it("show only the newest test's result, even when the older one answers later", async () => {
    const first = deferred<ProbeResult>();
    const second = deferred<ProbeResult>();
    const answers = [first.promise, second.promise];
    const shown: ConnectionTestState[] = [];
    const tester = createConnectionTester(() => answers.shift()!, (state) => shown.push(state));

    const a = tester.run();
    const b = tester.run();
    second.resolve({ ok: true });
    await b;
    first.resolve({ ok: false, reason: "timeout" });
    await a;
    expect(shown).toEqual(["checking", "checking", { ok: true }]);
  });

  it("drop a result that arrives after the error changed", async () => {
    const answer = deferred<ProbeResult>();
    const shown: ConnectionTestState[] = [];
    const tester = createConnectionTester(() => answer.promise, (state) => shown.push(state));
    const run = tester.run();
    tester.invalidate();
    answer.resolve({ ok: true });
    await run;
    expect(shown).toEqual(["checking", null]);
  });

  it("read a test that throws as blocked", async () => {
    const shown: ConnectionTestState[] = [];
    const tester = createConnectionTester(() => Promise.reject(new Error("offline")), (state) => shown.push(state));
    await tester.run();
    expect(shown.at(-1)).toEqual({ ok: false, reason: "blocked" });
  });
});

describe("closing the window", () => {
  async function close(status: BuildStatus, dialog: boolean | Error, destroyFails = false) {
    const log: string[] = [];
    let prevented = false;
    const event = {
      preventDefault: () => {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    };
    let destroys = 0;
    const quiet = console.error;
    console.error = () => {};
    try {
      await handleCloseRequest(event, {
        status: () => status,
        confirmStop: async () => {
          log.push("asked");
          if (dialog instanceof Error) throw dialog;
          return dialog;
        },
        cancelBuild: () => log.push("cancelled"),
        destroyWindow: async () => {
          destroys += 1;
          log.push("destroyed");
          if (destroyFails && destroys === 1) throw new Error("window stays");
          if (destroyFails) throw new Error("still stays");
        },
      });
    } finally {
      console.error = quiet;
    }
    return { prevented, log };
  }

  it.each<BuildStatus>(["idle", "checking", "spec", "review-spec", "testing", "reviewing", "done", "error", "interrupted"])(
    "in %s closes at once without a question",
    async (status) => {
      expect(await close(status, true)).toEqual({ prevented: false, log: [] });
    },
  );

  it.each<BuildStatus>(["building", "healing"])("in %s asks, and declining keeps the window and the build", async (status) => {
    expect(await close(status, false)).toEqual({ prevented: true, log: ["asked"] });
  });

  it("accepting cancels the build, then destroys the window", async () => {
    expect(await close("building", true)).toEqual({ prevented: true, log: ["asked", "cancelled", "destroyed"] });
  });

  it("a dialog that fails still stops the build and closes", async () => {
    expect(await close("healing", new Error("no dialog"))).toEqual({ prevented: true, log: ["asked", "cancelled", "destroyed"] });
  });

  it("a destroy that fails is tried once more and its second failure ignored", async () => {
    expect(await close("building", true, true)).toEqual({
      prevented: true,
      log: ["asked", "cancelled", "destroyed", "cancelled", "destroyed"],
    });
  });
});
