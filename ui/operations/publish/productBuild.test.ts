// The publish's own `npm run build` on real products, as real children in process groups of their
// own: a build that works answers its exit code, one that never ends is stopped with everything it
// started and fails the publish with "build-timeout".

import { cpSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { serveRealChildren, type RealChildren } from "../../agent/testing/realChild";
import { installFakeBridge, uninstallFakeBridge } from "../../shell/testing/fakeBridge";
import { runProductBuild } from "./deploy";

const fixtures = path.resolve(__dirname, "../../../tests/fixtures/products");

let work: string;
let children: RealChildren;

function product(name: string): string {
  const folder = path.join(work, name);
  cpSync(path.join(fixtures, name), folder, { recursive: true });
  return folder;
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return !/^\d+ \(.*\) Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

beforeEach(() => {
  work = mkdtempSync(path.join(tmpdir(), "nirab-publish-build-"));
  children = serveRealChildren(installFakeBridge());
});

afterEach(async () => {
  await children.settled();
  uninstallFakeBridge();
  rmSync(work, { recursive: true, force: true });
});

describe("the publish's build", () => {
  it("answers the exit code of a build that ends", async () => {
    expect(await runProductBuild(product("loud-build"), 60_000)).toBe(1);
    expect(await runProductBuild(product("cafe"), 60_000)).toBe(0);
    expect(children.started.map((child) => child.sandbox)).toEqual([undefined, undefined]);
  }, 60_000);

  it("runs in the sandbox it is given", async () => {
    expect(await runProductBuild(product("cafe"), 60_000, { network: false })).toBe(0);
    expect(children.started.map((child) => [child.args.join(" "), child.sandbox])).toEqual([["run build", { network: false }]]);
  }, 60_000);

  it("stops a build that never ends with its whole process group and fails with build-timeout", async () => {
    const folder = product("hung-build");
    // Long enough for npm and two node programs to start on a loaded machine before the limit.
    await expect(runProductBuild(folder, 6000)).rejects.toThrow("build-timeout");
    const helper = Number(readFileSync(path.join(folder, "helper.pid"), "utf8"));
    await vi.waitFor(() => {
      expect(alive(children.started[0].pid)).toBe(false);
      expect(alive(helper)).toBe(false);
    }, 15_000);
  }, 60_000);
});
