import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { execProgram, execStreamed, getProjectsBase, killProcess } from "./process";
import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { argsOf, streamedChild } from "./testing/streamedChild";

let bridge: FakeBridge;
beforeEach(() => (bridge = installFakeBridge()));
afterEach(() => uninstallFakeBridge());

describe("one-shot runs", () => {
  it("sends only the options given", async () => {
    bridge.handle("exec", () => ({ stdout: "v20", stderr: "", code: 0 }));
    await execProgram("node", ["--version"]);
    await execProgram("npm", ["test"], { cwd: "/p", env: { CI: "1" }, stdin: "" });
    expect(argsOf(bridge, "exec")).toEqual([
      { program: "node", args: ["--version"] },
      { program: "npm", args: ["test"], cwd: "/p", env: { CI: "1" }, stdin: "" },
    ]);
  });

  it("carries the sandbox to the native side as its named argument, for both kinds of run", async () => {
    bridge.handle("exec", () => ({ stdout: "", stderr: "", code: 0 }));
    bridge.handle("exec_streamed", streamedChild(bridge, [], 0, 7));
    await execProgram("npm", ["install"], { cwd: "/p", sandbox: { network: true } });
    await execProgram("npm", ["ci"], { cwd: "/p", sandbox: { network: false } });
    await (await execStreamed("npm", ["test"], () => {}, { cwd: "/p", sandbox: { network: false } })).done;
    await (await execStreamed("node", ["proxy.mjs"], () => {})).done;
    expect(argsOf(bridge, "exec")).toEqual([
      { program: "npm", args: ["install"], cwd: "/p", sandbox: { network: true } },
      { program: "npm", args: ["ci"], cwd: "/p", sandbox: { network: false } },
    ]);
    const streamed = argsOf(bridge, "exec_streamed");
    expect(streamed[0]).toMatchObject({ program: "npm", cwd: "/p", sandbox: { network: false } });
    expect(streamed[1]).not.toHaveProperty("sandbox");
  });

  it("narrows the sandbox with only the members given", async () => {
    bridge.handle("exec", () => ({ stdout: "", stderr: "", code: 0 }));
    await execProgram("claude", ["-p"], { cwd: "/p", sandbox: { unattended: true, signing: undefined } });
    await execProgram("keytool", [], { cwd: "/p", sandbox: { network: true, unattended: false, signing: true, agentLogin: true } });
    await execProgram("npm", ["test"], { cwd: "/p", sandbox: {} });
    await execProgram("sh", ["-c", "true"], { cwd: "/p", sandbox: { network: false, unixSockets: true } });
    expect(argsOf(bridge, "exec").map((args) => args.sandbox)).toEqual([
      { unattended: true },
      { network: true, unattended: false, signing: true, agentLogin: true },
      {},
      { network: false, unixSockets: true },
    ]);
  });

  it("fails a non-zero exit with the first 500 characters of stderr, else stdout", async () => {
    bridge.handle("exec", () => ({ stdout: "o".repeat(900), stderr: "", code: 2 }));
    await expect(execProgram("npm", ["run", "build"])).rejects.toThrow(`exec npm exited 2: ${"o".repeat(500)}`);
    bridge.handle("exec", () => ({ stdout: "out", stderr: "bad", code: 1 }));
    await expect(execProgram("git", [])).rejects.toThrow(/^exec git exited 1: bad$/);
  });

  it("returns a non-zero result when the caller accepts it", async () => {
    bridge.handle("exec", () => ({ stdout: "", stderr: "e", code: -1 }));
    expect(await execProgram("x", [], { allowNonZero: true })).toEqual({ stdout: "", stderr: "e", code: -1 });
  });

  it("passes the native refusal on unchanged, as a text", async () => {
    bridge.handle("exec", () => {
      throw "Güvenlik: '/tmp' Nirab proje dizini değil.";
    });
    await expect(execProgram("ls", [], { cwd: "/tmp" })).rejects.toBe("Güvenlik: '/tmp' Nirab proje dizini değil.");
  });
});

describe("streamed runs", () => {
  it("delivers lines in order and resolves done with the exit code", async () => {
    bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: "a" }, { stderr: "b" }, { stdout: "" }], 3, 99));
    const lines: [string, string][] = [];
    const handle = await execStreamed("sh", ["-c", "x"], (line, stream) => lines.push([line, stream]), { cwd: "/p" });
    expect(handle.pid).toBe(99);
    expect(await handle.done).toBe(3);
    expect(lines).toEqual([["a", "stdout"], ["b", "stderr"], ["", "stdout"]]);
    const [args] = argsOf(bridge, "exec_streamed");
    expect(args).toMatchObject({ program: "sh", args: ["-c", "x"], cwd: "/p" });
    expect(JSON.parse(JSON.stringify(args.onEvent))).toHaveProperty("__shellChannel");
  });

  it("resolves done for a child that prints nothing", async () => {
    bridge.handle("exec_streamed", streamedChild(bridge, [], 0));
    const handle = await execStreamed("true", [], () => {});
    expect(await handle.done).toBe(0);
  });

  it("fails at the call when the native side refuses", async () => {
    bridge.handle("exec_streamed", () => {
      throw "stdout alınamadı";
    });
    await expect(execStreamed("x", [], () => {})).rejects.toBe("stdout alınamadı");
  });

  it("fails with a text when there is no bridge", async () => {
    uninstallFakeBridge();
    await expect(execStreamed("x", [], () => {})).rejects.toBe("native bridge unavailable");
  });
});

describe("stopping and the projects folder", () => {
  it("sends the pid and the folder query", async () => {
    bridge.handle("kill_process", () => null);
    bridge.handle("nirab_projects_base", () => "/home/u/NirabProjects");
    await killProcess(12);
    expect(await getProjectsBase()).toBe("/home/u/NirabProjects");
    expect(argsOf(bridge, "kill_process")).toEqual([{ pid: 12 }]);
  });

  it("fails with the native text when kill cannot start", async () => {
    bridge.handle("kill_process", () => {
      throw "No such file or directory (os error 2)";
    });
    await expect(killProcess(5)).rejects.toBe("No such file or directory (os error 2)");
  });
});
