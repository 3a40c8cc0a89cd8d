import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", () => import("../prompts/testing/nodeServices"));

import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { fetchWithTimeout, liveSlugOf, npmLimitOf, runBuildAndTests, runNpmScript, scriptNamed } from "./npmRunner";
import { serveRealChildren, type RealChildren } from "./testing/realChild";

const fixtures = path.resolve(__dirname, "../../tests/fixtures/products");

let bridge: FakeBridge;
let children: RealChildren;
let work: string;

function product(name: string): string {
  const folder = path.join(work, name);
  cpSync(path.join(fixtures, name), folder, { recursive: true });
  return folder;
}

beforeEach(() => {
  bridge = installFakeBridge();
  children = serveRealChildren(bridge);
  work = mkdtempSync(path.join(tmpdir(), "nirab-npm-"));
});

afterEach(async () => {
  await children.settled();
  rmSync(work, { recursive: true, force: true });
});

describe("the build and tests of a real product", () => {
  it("fails a test that breaks, then passes once the fix is in place", async () => {
    const folder = product("healing");
    const failed = await runBuildAndTests(folder);
    expect(failed).toMatchObject({ status: "fail", kind: "test" });
    if (failed.status !== "fail") throw new Error("unreachable");
    expect(failed.detail).toContain("order total is wrong");
    expect(failed.detail.split("\n").length).toBeLessThanOrEqual(15);
    expect(existsSync(path.join(folder, "dist/index.html"))).toBe(true);

    writeFileSync(path.join(folder, "fix.marker"), "");
    expect(await runBuildAndTests(folder)).toEqual({ status: "pass" });
  }, 30000);

  it("skips a product without a build script and never runs its failing tests", async () => {
    expect(await runBuildAndTests(product("no-build"))).toEqual({ status: "skipped" });
    expect(children.started).toEqual([]);
  });

  it("passes a product whose build works and that has no test script", async () => {
    expect(await runBuildAndTests(product("no-test"))).toEqual({ status: "pass" });
    expect(children.started.map((c) => c.args)).toEqual([["run", "build"]]);
  }, 30000);

  it("keeps exactly the last 15 lines of a failing build that prints 1,000, and runs no tests", async () => {
    const folder = product("loud-build");
    const outcome = await runBuildAndTests(folder);
    expect(outcome).toMatchObject({ status: "fail", kind: "build" });
    if (outcome.status !== "fail") throw new Error("unreachable");
    expect(outcome.detail).toBe(Array.from({ length: 15 }, (_, i) => `build line ${986 + i}`).join("\n"));
    expect(existsSync(path.join(folder, "tests-ran"))).toBe(false);
  }, 30000);

  it("runs the tests with CI=true", async () => {
    expect(await runBuildAndTests(product("needs-ci"))).toEqual({ status: "pass" });
    expect(children.started[1]).toMatchObject({ args: ["test"], env: { CI: "true" } });
    expect(children.started[0].env).toBeUndefined();
  }, 30000);

  it("fails a test script that chains a missing sub-script instead of passing it as missing", async () => {
    const outcome = await runBuildAndTests(product("chained-missing"));
    expect(outcome).toMatchObject({ status: "fail", kind: "test" });
    if (outcome.status !== "fail") throw new Error("unreachable");
    expect(outcome.detail).toMatch(/missing script/i);
  }, 30000);

  it("stops a build that never ends with its whole process group at its limit, says so last, and runs no tests", async () => {
    const folder = product("hung-build");
    const pids: number[] = [];
    // Long enough for npm and two node programs to start on a loaded machine before the limit.
    const outcome = await runBuildAndTests(folder, (pid) => pids.push(pid), { build: 6000 });
    expect(outcome).toMatchObject({ status: "fail", kind: "build" });
    if (outcome.status !== "fail") throw new Error("unreachable");
    expect(outcome.detail.split("\n").at(-1)).toBe("npm run build did not finish within 6 seconds and was stopped.");
    expect(outcome.detail).toContain("bundling");
    const helper = Number(readFileSync(path.join(folder, "helper.pid"), "utf8"));
    await vi.waitFor(() => {
      expect(alive(pids[0])).toBe(false);
      expect(alive(helper)).toBe(false);
    }, 15_000);
    expect(existsSync(path.join(folder, "tests-ran"))).toBe(false);
  }, 60000);

  it("fails tests that never end (a runner left watching) at their limit", async () => {
    const outcome = await runBuildAndTests(product("hung-test"), undefined, { test: 2000 });
    expect(outcome).toMatchObject({ status: "fail", kind: "test" });
    if (outcome.status !== "fail") throw new Error("unreachable");
    expect(outcome.detail.split("\n").slice(-2)).toEqual(["watching for changes", "npm test did not finish within 2 seconds and was stopped."]);
  }, 60000);

  it("hands out the process id of each run, so that a cancel can stop it", async () => {
    const pids: number[] = [];
    await runBuildAndTests(product("needs-ci"), (pid) => pids.push(pid));
    expect(pids).toEqual(children.started.map((c) => c.pid));
    expect(pids).toHaveLength(2);
  }, 30000);
});

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return !/^\d+ \(.*\) Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

describe("the limit of an npm command line", () => {
  it.each([
    [["install"], "npmInstall"],
    [["ci"], "npmInstall"],
    [["run", "build"], "npmBuild"],
    [["run", "lint"], "npmBuild"],
    [["test"], "npmTest"],
    [["run", "test"], "npmTest"],
  ] as const)("npm %j runs under %s", (args, limit) => {
    expect(npmLimitOf(args)).toBe(limit);
  });
});

describe("one npm script", () => {
  it("collects both streams in arrival order and reports the exit code", async () => {
    const folder = product("no-test");
    const result = await runNpmScript("node", ["-e", "console.log('a'); console.error('b'); process.exit(4)"], folder);
    expect(result).toEqual({ code: 4, tail: "a\nb", missing: false });
  });

  it("lets npm decide when there is no readable package.json", async () => {
    const result = await runNpmScript("npm", ["run", "build"], work);
    expect(result.missing).toBe(false);
    expect(result.code).not.toBe(0);
  }, 30000);

  it("fails when the program cannot be started", async () => {
    await expect(runNpmScript("nirab-no-such-program", [], work)).rejects.toMatch(/could not be started/);
  });

  it.each([
    [["run", "build"], "build"],
    [["run-script", "lint"], "lint"],
    [["test"], "test"],
    [["t"], "test"],
    [["install"], null],
    [["run"], null],
  ])("npm %j names the script %s", (args, expected) => {
    expect(scriptNamed("npm", args)).toBe(expected);
  });
});

describe("the live-address slug", () => {
  it.each([
    ["https://my-shop.nirab.app", "my-shop"],
    ["https://my-shop.nirab.app/path?q=1", "my-shop"],
    ["https://my_shop.nirab.app", ""],
    ["https://-shop.nirab.app", ""],
    ["not an address", ""],
    ["", ""],
    [null, ""],
  ])("%s gives %j", (address, expected) => {
    expect(liveSlugOf(address)).toBe(expected);
  });
});

describe("a fetch with a time limit", () => {
  const texts = { timeout: "deploy-timeout", network: "deploy-network" };

  it("answers a response that arrives in time, its status, headers and body read", async () => {
    const response = new Response('{"ok":true}', { status: 201, headers: { "content-type": "application/json" } });
    const reply = await fetchWithTimeout("http://x", {}, 1000, texts, async () => response);
    expect(reply.status).toBe(201);
    expect(reply.headers.get("content-type")).toBe("application/json");
    expect(await reply.json()).toEqual({ ok: true });
  });

  // Headers arrive at once; the body then stalls or breaks off.
  const stalled = () =>
    new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('{"url":'));
      },
    });
  const broken = () =>
    new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('{"url":'));
        controller.error(new TypeError("network error"));
      },
    });
  it.each([
    ["a body that stalls", stalled, "deploy-timeout"],
    ["a body that breaks off", broken, "deploy-network"],
  ])("ends %s with the %s code", async (_name, body, code) => {
    const fetchFn: typeof fetch = async () => new Response(body(), { status: 200 });
    await expect(fetchWithTimeout("http://x", {}, 30, texts, fetchFn)).rejects.toThrow(code);
  });

  it("fails with the timeout text when the timer aborts the request", async () => {
    const hanging: typeof fetch = (_url, init) =>
      new Promise((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
    await expect(fetchWithTimeout("http://x", {}, 20, texts, hanging)).rejects.toThrow("deploy-timeout");
  });

  it("fails with the network text for any other failure, and clears its timer", async () => {
    const spy = vi.spyOn(globalThis, "clearTimeout");
    await expect(
      fetchWithTimeout("http://x", {}, 1000, texts, async () => {
        throw new TypeError("Failed to fetch");
      }),
    ).rejects.toThrow("deploy-network");
    expect(spy).toHaveBeenCalled();
  });
});
