import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  classifyInstallError,
  detectAgent,
  detectNode,
  installAgent,
  installFailureKind,
  isAgentOutdated,
  isVersionBelow,
  useAgentProbe,
} from "./presence";
import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { answeringChild, argsOf } from "./testing/streamedChild";

let bridge: FakeBridge;
beforeEach(() => (bridge = installFakeBridge()));
afterEach(() => uninstallFakeBridge());

describe("versions", () => {
  it.each([
    ["1.99.9", "2.0.0", true],
    ["2.0.0", "2.0.0", false],
    ["10.0.0", "2.0.0", false],
    ["2.0", "2.0.1", true],
    ["2.0.0.9", "2.0.0", false],
    ["x.5.0", "0.4.0", false],
    ["1.2.3", "1.10.0", true],
  ])("%s below %s: %s", (version, than, below) => {
    expect(isVersionBelow(version, than)).toBe(below);
  });

  it.each([
    ["1.99.9", true],
    ["2.0.0", false],
    ["10.0.0", false],
    [undefined, false],
    ["", false],
  ])("agent %s is outdated: %s", (version, outdated) => {
    expect(isAgentOutdated(version)).toBe(outdated);
  });
});

describe("presence probes", () => {
  it.each([
    [{ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 }, { installed: true, version: "2.1.3" }],
    [{ stdout: "claude v1.99.9 build 7\n", stderr: "", code: 0 }, { installed: true, version: "1.99.9" }],
    [{ stdout: "2.1.3\n", stderr: "", code: 1 }, { installed: false }],
    [{ stdout: "claude\n", stderr: "", code: 0 }, { installed: false }],
  ])("reads %o as %o", async (answer, presence) => {
    bridge.handle("exec_streamed", answeringChild(bridge, () => answer));
    expect(await detectAgent()).toEqual(presence);
    expect(argsOf(bridge, "exec_streamed")).toEqual([{ program: "claude", args: ["--version"], onEvent: expect.anything() }]);
  });

  it("counts a program that cannot start as missing", async () => {
    bridge.handle("exec_streamed", () => {
      throw "No such file or directory (os error 2)";
    });
    expect(await detectNode()).toEqual({ installed: false });
    expect(argsOf(bridge, "exec_streamed")[0].program).toBe("node");
  });

  it("stops a probe that does not answer within ten seconds and counts the agent as hung, then asks afresh", async () => {
    vi.useFakeTimers();
    let channel: unknown;
    bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
      channel = args.onEvent;
      return 61;
    });
    bridge.handle("kill_process", () => {
      bridge.send(channel, { kind: "exit", code: -1 });
      return null;
    });
    try {
      const probe = detectAgent();
      await vi.advanceTimersByTimeAsync(9_999);
      expect(bridge.callsOf("kill_process")).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(await probe).toEqual({ installed: false, hung: true });
      expect(argsOf(bridge, "kill_process")).toEqual([{ pid: 61 }]);
      expect(useAgentProbe.getState().hung).toBe(true);

      bridge.handle("exec_streamed", answeringChild(bridge, () => ({ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 })));
      const again = detectAgent();
      await vi.advanceTimersByTimeAsync(1);
      expect(await again).toEqual({ installed: true, version: "2.1.3" });
      expect(useAgentProbe.getState().hung).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("install failures", () => {
  it.each([
    ["curl: (6) Could not resolve host: claude.ai", "network"],
    ["curl: ( 7 ) Failed to connect to claude.ai port 443", "network"],
    ["curl: (35) OpenSSL SSL_connect: SSL_ERROR_SYSCALL", "network"],
    ["curl: (60) SSL certificate problem: unable to get local issuer certificate", "network"],
    ["Temporary failure in name resolution", "network"],
    ["You appear to be offline", "network"],
    ["mkdir: cannot create directory '/opt/claude': Permission denied", "permission"],
    ["npm ERR! code EACCES", "permission"],
    ["write error: No space left on device", "permission"],
    ["Read-only file system", "permission"],
    ["checksum of the downloaded installer did not match", "generic"],
    ["", "generic"],
  ])("%s is %s", (text, kind) => {
    expect(classifyInstallError(text)).toBe(kind);
  });

  it.each([
    ["Installation complete", 0, "partial"],
    ["Installation complete", 1, "generic"],
    ["Permission denied", 0, "permission"],
    ["curl: (6) Could not resolve host", 6, "network"],
  ])("%s with exit %s is %s", (text, code, kind) => {
    expect(installFailureKind(text, code)).toBe(kind);
  });
});

describe("installing the agent", () => {
  it("succeeds when the agent answers afterwards", async () => {
    bridge.handle("install_claude_code", () => ({ stdout: "x".repeat(500) + "installed", stderr: "", code: 0 }));
    bridge.handle("exec_streamed", answeringChild(bridge, () => ({ stdout: "2.1.0 (Claude Code)", stderr: "", code: 0 })));
    const result = await installAgent();
    expect(result).toEqual({ ok: true, version: "2.1.0", detail: "x".repeat(391) + "installed" });
  });

  it.each([
    [{ stdout: "Installed!", stderr: "", code: 0 }, { detail: "Installed!", kind: "partial" }],
    [{ stdout: "", stderr: "curl: (6) Could not resolve host: claude.ai", code: 6 }, { detail: "curl: (6) Could not resolve host: claude.ai", kind: "network" }],
    [{ stdout: "", stderr: "", code: 3 }, { detail: "exit 3", kind: "generic" }],
  ])("judges %o when the agent is still missing", async (outcome, expected) => {
    bridge.handle("install_claude_code", () => outcome);
    bridge.handle("exec_streamed", answeringChild(bridge, () => ({ stdout: "", stderr: "", code: 127 })));
    expect(await installAgent()).toEqual({ ok: false, ...expected });
  });

  it("reports a command that cannot run", async () => {
    bridge.handle("install_claude_code", () => {
      throw "Permission denied (os error 13)";
    });
    expect(await installAgent()).toEqual({ ok: false, detail: "Permission denied (os error 13)", kind: "permission" });
  });
});
