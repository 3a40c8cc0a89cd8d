// One-shot agent runs and version probes against the stand-in agent (tests/fakes/claude) as real
// children in process groups of their own: a run that hangs ends at its limit, a stop ends it at
// once, and in both cases nothing it started is left running; the next run goes on.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge, uninstallFakeBridge } from "../shell/testing/fakeBridge";
import { detectAgent } from "./presence";
import { runAgent } from "./runner";
import { serveRealChildren, type RealChildren } from "./testing/realChild";

const fakeClaude = path.resolve(__dirname, "../../tests/fakes/claude");

let work: string;
let control: string;
let folder: string;
let children: RealChildren;

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return !/^\d+ \(.*\) Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

const runFile = (n: number, name: string) => path.join(control, "runs", String(n), name);
const pidIn = (file: string) => Number(readFileSync(file, "utf8"));
const script = (...steps: string[][]) => writeFileSync(path.join(control, "script"), steps.map((step) => step.join("\t")).join("\n") + "\n");
const answer = ["result", "success", "0.01", "1", "false", "fine"];

beforeEach(() => {
  work = mkdtempSync(path.join(tmpdir(), "nirab-limits-"));
  control = path.join(work, "claude");
  folder = path.join(work, "NirabProjects", "shop");
  mkdirSync(control, { recursive: true });
  mkdirSync(folder, { recursive: true });
  children = serveRealChildren(installFakeBridge(), { programs: { claude: fakeClaude }, env: { NIRAB_FAKE_CLAUDE_DIR: control } });
});

afterEach(async () => {
  await children.settled();
  uninstallFakeBridge();
  rmSync(work, { recursive: true, force: true });
});

describe("a one-shot agent run that hangs", () => {
  it("ends at its time limit with the time-limit error, leaves nothing running, and the next run answers", async () => {
    script(["system"], ["hang"]);
    const result = await runAgent("Write the business case", { cwd: folder, scope: "read-only", timeoutMs: 1500 });
    expect(result).toMatchObject({ ok: false, text: "", error: "claude-timeout" });
    await vi.waitFor(() => {
      expect(alive(pidIn(runFile(1, "pid")))).toBe(false);
      expect(alive(pidIn(runFile(1, "grandchild")))).toBe(false);
    }, 15_000);
    expect(existsSync(runFile(1, "done"))).toBe(false);

    script(answer);
    expect(await runAgent("Write the business case", { cwd: folder, scope: "read-only", timeoutMs: 60_000 })).toMatchObject({
      ok: true,
      text: "fine",
    });
  }, 60_000);

  it("ends at once when stopped, with the stop error and its whole process group gone", async () => {
    script(["system"], ["hang"]);
    const stop = new AbortController();
    const running = runAgent("Audit the project", { cwd: folder, scope: "read-only", timeoutMs: 600_000, signal: stop.signal });
    await vi.waitFor(() => expect(existsSync(runFile(1, "grandchild"))).toBe(true), 15_000);
    const grandchild = pidIn(runFile(1, "grandchild"));
    expect(alive(grandchild)).toBe(true);
    stop.abort();
    expect(await running).toMatchObject({ ok: false, error: "claude-stopped" });
    await vi.waitFor(() => {
      expect(alive(pidIn(runFile(1, "pid")))).toBe(false);
      expect(alive(grandchild)).toBe(false);
    }, 15_000);
  }, 60_000);
});

describe("a version probe that hangs", () => {
  it("counts the agent as hung at its limit, leaves nothing running, and the next probe asks afresh", async () => {
    writeFileSync(path.join(control, "version-hang"), "");
    expect(await detectAgent(1500)).toEqual({ installed: false, hung: true });
    await vi.waitFor(() => expect(alive(pidIn(path.join(control, "version-grandchild")))).toBe(false), 15_000);

    rmSync(path.join(control, "version-hang"));
    expect(await detectAgent(60_000)).toEqual({ installed: true, version: "2.1.3" });
    expect(children.started.filter((child) => child.args[0] === "--version")).toHaveLength(2);
  }, 60_000);
});
