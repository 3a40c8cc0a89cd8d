import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import {
  dismissSandboxNotice,
  forgetSandboxForTests,
  forwardedPort,
  founderRunOptions,
  productRunOptions,
  sandboxStatus,
  unattendedRunOptions,
  useSandboxNotice,
} from "./sandbox";

let bridge: FakeBridge;

beforeEach(() => {
  forgetSandboxForTests();
  bridge = installFakeBridge();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("the sandbox of a run of the product's code", () => {
  it("on a machine that can make it: the founder's narrows nothing, an unattended one has no network and may not run outside", async () => {
    bridge.handle("sandbox_status", { available: true });
    expect(await founderRunOptions()).toEqual({});
    // What a founder's run says of the network, it narrows (git's local calls need none).
    expect(await founderRunOptions(false)).toEqual({ sandbox: { network: false } });
    expect(await founderRunOptions(true)).toEqual({ sandbox: { network: true } });
    expect(await unattendedRunOptions()).toEqual({ sandbox: { network: false, unattended: true } });
    expect(await productRunOptions("founder")).toEqual({});
    expect(await productRunOptions("unattended")).toEqual({ sandbox: { network: false, unattended: true } });
    expect(useSandboxNotice.getState().shown).toBe(false);
  });

  it("asks the machine once a session, however many runs ask, at once or later", async () => {
    bridge.handle("sandbox_status", { available: true });
    await Promise.all([founderRunOptions(), unattendedRunOptions(), founderRunOptions()]);
    await unattendedRunOptions();
    expect(bridge.callsOf("sandbox_status")).toEqual([{ cmd: "sandbox_status", args: {} }]);
  });

  it("asks again after a no, and keeps the yes that follows", async () => {
    bridge.fail("sandbox_status", "the sandbox did not start within 10 s");
    expect(await founderRunOptions()).toEqual({});
    bridge.handle("sandbox_status", { available: true });
    expect(await founderRunOptions()).toEqual({});
    expect(await unattendedRunOptions()).toEqual({ sandbox: { network: false, unattended: true } });
    expect(bridge.callsOf("sandbox_status")).toHaveLength(2);
  });

  it.each<[string, (b: FakeBridge) => void, string]>([
    ["bubblewrap is missing", (b) => b.handle("sandbox_status", { available: false, reason: "/usr/bin/bwrap: not found" }), "/usr/bin/bwrap: not found"],
    ["the probe itself fails", (b) => b.fail("sandbox_status", "Command sandbox_status not found"), "Command sandbox_status not found"],
    ["the answer says nothing", (b) => b.handle("sandbox_status", null), ""],
    ["the answer is not a yes", (b) => b.handle("sandbox_status", { available: "true" }), ""],
  ])("where %s: an unattended run does not start, a founder's goes on as it is", async (_name, answer, reason) => {
    answer(bridge);
    expect(await sandboxStatus()).toEqual({ available: false, reason });
    expect(await unattendedRunOptions()).toBeNull();
    expect(await productRunOptions("unattended")).toBeNull();
    expect(await founderRunOptions()).toEqual({});
  });

  it("tells the founder once a session that their runs go without it, and only once a founder's run went", async () => {
    bridge.handle("sandbox_status", { available: false, reason: "user namespaces are off" });
    await unattendedRunOptions();
    expect(useSandboxNotice.getState().shown).toBe(false);
    await founderRunOptions();
    expect(useSandboxNotice.getState().shown).toBe(true);
    dismissSandboxNotice();
    await founderRunOptions();
    await productRunOptions("founder");
    expect(useSandboxNotice.getState().shown).toBe(false);
    expect(console.warn).toHaveBeenCalledTimes(1);
  });

  it("asks the run's own network for the port of this machine that reaches a port inside", async () => {
    bridge.handle("sandbox_forward_port", ({ pid, port }: { pid: number; port: number }) => (pid === 41 && port === 5173 ? 40123 : 0));
    expect(await forwardedPort(41, 5173)).toBe(40123);
    expect(bridge.callsOf("sandbox_forward_port")).toEqual([{ cmd: "sandbox_forward_port", args: { pid: 41, port: 5173 } }]);
  });
});
