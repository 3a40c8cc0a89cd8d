import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import {
  checkSandboxAgain,
  checkSandboxFromNotice,
  dismissSandboxNotice,
  forgetSandboxForTests,
  forwardedPort,
  founderRunOptions,
  noticeKey,
  noticeShown,
  productRunOptions,
  sandboxStatus,
  unattendedRunOptions,
  useSandboxNotice,
  type SandboxStatus,
} from "./sandbox";

let bridge: FakeBridge;
const shown = () => noticeShown(useSandboxNotice.getState());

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
    expect(shown()).toBe(false);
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

  it.each<[string, (b: FakeBridge) => void, SandboxStatus]>([
    [
      "bubblewrap is missing",
      (b) => b.handle("sandbox_status", { available: false, kind: "missing", reason: "/usr/bin/bwrap: not found" }),
      { available: false, kind: "missing", reason: "/usr/bin/bwrap: not found" },
    ],
    [
      "the system refuses the namespaces",
      (b) => b.handle("sandbox_status", { available: false, kind: "refused", reason: "bwrap: No permissions to create new namespace" }),
      { available: false, kind: "refused", reason: "bwrap: No permissions to create new namespace" },
    ],
    ["the no names no kind", (b) => b.handle("sandbox_status", { available: false, reason: "bwrap failed" }), { available: false, kind: "missing", reason: "bwrap failed" }],
    ["the no names a kind it does not know", (b) => b.handle("sandbox_status", { available: false, kind: "kernel", reason: "" }), { available: false, kind: "missing", reason: "" }],
    ["the probe itself fails", (b) => b.fail("sandbox_status", "Command sandbox_status not found"), { available: false, kind: "missing", reason: "Command sandbox_status not found" }],
    ["the answer says nothing", (b) => b.handle("sandbox_status", null), { available: false, kind: "missing", reason: "" }],
    ["the answer is not a yes", (b) => b.handle("sandbox_status", { available: "true" }), { available: false, kind: "missing", reason: "" }],
  ])("where %s: an unattended run does not start, a founder's goes on as it is", async (_name, answer, status) => {
    answer(bridge);
    expect(await sandboxStatus()).toEqual(status);
    expect(await unattendedRunOptions()).toBeNull();
    expect(await productRunOptions("unattended")).toBeNull();
    expect(await founderRunOptions()).toEqual({});
  });

  it.each<[string, unknown, SandboxStatus]>([
    ["a plain yes", { available: true }, { available: true }],
    ["a yes whose probe went wrong (the runs are still sandboxed)", { available: true, problem: "the sandbox did not start within 10 s" }, { available: true }],
    ["a yes with an empty list", { available: true, hidden: [] }, { available: true }],
    [
      "a yes that names a proxy on this machine's loopback",
      { available: true, loopbackProxy: { variable: "HTTPS_PROXY", address: "127.0.0.1:3128" } },
      { available: true, loopbackProxy: { variable: "HTTPS_PROXY", address: "127.0.0.1:3128" } },
    ],
    ["a yes with a proxy of no name", { available: true, loopbackProxy: { variable: "", address: "127.0.0.1:3128" } }, { available: true }],
    ["a yes with a proxy that is no object", { available: true, loopbackProxy: "HTTPS_PROXY" }, { available: true }],
    [
      "a yes that names programs the sandbox cannot start",
      {
        available: true,
        hidden: [
          { program: "node", path: "/home/u/.weird/bin/node", reason: "bwrap: execvp node: No such file or directory" },
          { program: "", path: "/x" },
          "npm",
          { program: "npm", path: 7 },
        ],
      },
      {
        available: true,
        hidden: [
          { program: "node", path: "/home/u/.weird/bin/node", reason: "bwrap: execvp node: No such file or directory" },
          { program: "npm", path: "", reason: "" },
        ],
      },
    ],
  ])("reads %s as a sandbox the runs keep", async (_name, answer, status) => {
    bridge.handle("sandbox_status", answer);
    expect(await sandboxStatus()).toEqual(status);
    expect(await unattendedRunOptions()).toEqual({ sandbox: { network: false, unattended: true } });
  });

  it("asks again after a yes that names a program the sandbox cannot start, and keeps the plain yes that follows", async () => {
    bridge.handle("sandbox_status", { available: true, hidden: [{ program: "node", path: "/home/u/.weird/bin/node", reason: "execvp" }] });
    await founderRunOptions();
    expect(shown()).toBe(true);
    bridge.handle("sandbox_status", { available: true });
    await founderRunOptions();
    await founderRunOptions();
    expect(bridge.callsOf("sandbox_status")).toHaveLength(2);
    expect(shown()).toBe(false);
  });
  // The programs' check could not be made: no program is named, the runs keep the sandbox, and the
  // next run asks again.
  it("shows a check whose sandbox could not be made as that, and asks again until it could", async () => {
    const said = "the sandbox could not be made: bwrap: loopback: Failed RTM_NEWADDR: No child processes";
    bridge.handle("sandbox_status", { available: true, unchecked: said });
    expect(await sandboxStatus()).toEqual({ available: true, unchecked: said });
    expect(await unattendedRunOptions()).toEqual({ sandbox: { network: false, unattended: true } });
    expect(shown()).toBe(true);
    expect(noticeKey(useSandboxNotice.getState().latest)).toBe("unchecked");
    bridge.handle("sandbox_status", { available: true });
    await founderRunOptions();
    await founderRunOptions();
    expect(shown()).toBe(false);
    expect(bridge.callsOf("sandbox_status")).toHaveLength(3);
  });

  it("shows a proxy the sandbox cannot reach, tells it apart from another, and asks again until it is gone", async () => {
    const proxied = (address: string) => ({ available: true, loopbackProxy: { variable: "HTTPS_PROXY", address } });
    bridge.handle("sandbox_status", proxied("127.0.0.1:3128"));
    await founderRunOptions();
    expect(shown()).toBe(true);
    expect(noticeKey(useSandboxNotice.getState().latest)).toBe("proxy:HTTPS_PROXY=127.0.0.1:3128");
    dismissSandboxNotice();
    await founderRunOptions();
    expect(shown()).toBe(false);
    bridge.handle("sandbox_status", proxied("localhost:8080"));
    await founderRunOptions();
    expect(shown()).toBe(true);
    bridge.handle("sandbox_status", { available: true, hidden: [{ program: "npm", path: "/h/n", reason: "x" }], loopbackProxy: { variable: "http_proxy", address: "[::1]:1080" } });
    await founderRunOptions();
    expect(noticeKey(useSandboxNotice.getState().latest)).toBe("hidden:npm proxy:http_proxy=[::1]:1080");
    bridge.handle("sandbox_status", { available: true });
    await founderRunOptions();
    await founderRunOptions();
    expect(shown()).toBe(false);
    expect(bridge.callsOf("sandbox_status")).toHaveLength(5);
  });

  it("asks the run's own network for the port of this machine that reaches a port inside", async () => {
    bridge.handle("sandbox_forward_port", ({ pid, port }: { pid: number; port: number }) => (pid === 41 && port === 5173 ? 40123 : 0));
    expect(await forwardedPort(41, 5173)).toBe(40123);
    expect(bridge.callsOf("sandbox_forward_port")).toEqual([{ cmd: "sandbox_forward_port", args: { pid: 41, port: 5173 } }]);
  });
});

describe("the founder's word that runs go without the sandbox", () => {
  const no = { available: false, kind: "missing", reason: "bwrap: not found" };

  it("shows from the first answer, whoever asked, and follows the latest one", async () => {
    bridge.handle("sandbox_status", no);
    await unattendedRunOptions();
    expect(shown()).toBe(true);
    // A yes later hides it; it is kept, so nothing asks again.
    bridge.handle("sandbox_status", { available: true });
    await founderRunOptions();
    expect(shown()).toBe(false);
    await founderRunOptions();
    expect(shown()).toBe(false);
    expect(bridge.callsOf("sandbox_status")).toHaveLength(2);
  });

  it("keeps a dismissed no away only while the answer stays the same", async () => {
    bridge.handle("sandbox_status", no);
    await founderRunOptions();
    dismissSandboxNotice();
    expect(shown()).toBe(false);
    await founderRunOptions();
    await productRunOptions("founder");
    expect(shown()).toBe(false);
    // A different no (bubblewrap now there, the namespaces refused) is new to the founder.
    bridge.handle("sandbox_status", { available: false, kind: "refused", reason: "No permissions to create new namespace" });
    await founderRunOptions();
    expect(shown()).toBe(true);
    expect(useSandboxNotice.getState().latest).toEqual({ available: false, kind: "refused", reason: "No permissions to create new namespace" });
    dismissSandboxNotice();
    // A yes, then the first no again: said again, though it was dismissed before the yes.
    bridge.handle("sandbox_status", { available: true });
    await checkSandboxAgain();
    expect(shown()).toBe(false);
    bridge.handle("sandbox_status", no);
    await checkSandboxAgain();
    expect(shown()).toBe(true);
    expect(console.warn).toHaveBeenCalledTimes(3);
  });

  it('asks afresh on "Check again" and counts each check that found the same', async () => {
    bridge.handle("sandbox_status", no);
    await founderRunOptions();
    expect(useSandboxNotice.getState().checks).toBe(0);
    const checking = checkSandboxFromNotice();
    expect(useSandboxNotice.getState().checking).toBe(true);
    await checking;
    expect(useSandboxNotice.getState()).toMatchObject({ checking: false, checks: 1 });
    await checkSandboxFromNotice();
    expect(useSandboxNotice.getState().checks).toBe(2);
    expect(bridge.callsOf("sandbox_status")).toHaveLength(3);
    expect(shown()).toBe(true);
    // A different answer starts the count again.
    bridge.handle("sandbox_status", { available: false, kind: "refused", reason: "" });
    await checkSandboxFromNotice();
    expect(useSandboxNotice.getState().checks).toBe(0);
  });

  it("drops an answer that a later check overtook", async () => {
    let answerFirst: (value: unknown) => void = () => {};
    bridge.handle("sandbox_status", () => new Promise((resolve) => (answerFirst = resolve)));
    const first = sandboxStatus();
    bridge.handle("sandbox_status", { available: true });
    await checkSandboxFromNotice();
    answerFirst(no);
    await first;
    expect(shown()).toBe(false);
    expect(useSandboxNotice.getState().latest).toEqual({ available: true });
  });
});
