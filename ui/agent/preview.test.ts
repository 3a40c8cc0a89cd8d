import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import {
  devServerArgs,
  findLocalUrl,
  findProxyUrl,
  isLoopbackAddress,
  reachableAddress,
  startDevServer,
  startEditProxy,
  ensureNodeModules,
} from "./preview";
import { forgetSandboxForTests } from "./sandbox";
import { answeringChild, argsOf } from "./testing/streamedChild";

describe("the development server's address", () => {
  it.each<[string, string, string | null]>([
    ["a plain vite line", "  ➜  Local:   http://localhost:5173/", "http://localhost:5173"],
    ["colour codes around and inside", "\x1b[32m➜\x1b[39m  \x1b[1mLocal\x1b[22m:   \x1b[36mhttp://localhost:\x1b[1m5173\x1b[22m/\x1b[39m", "http://localhost:5173"],
    ["127.0.0.1 with a port and a trailing slash", "ready at http://127.0.0.1:4000/", "http://127.0.0.1:4000"],
    ["several trailing slashes", "http://127.0.0.1:4000//", "http://127.0.0.1:4000"],
    ["a path and query kept", "open http://localhost:3000/app/?x=1&y=%20#top now", "http://localhost:3000/app/?x=1&y=%20#top"],
    ["capital letters", "HTTP://LOCALHOST:8080/", "HTTP://LOCALHOST:8080"],
    ["https", "https://localhost:5173/", "https://localhost:5173"],
    ["no port", "http://localhost/", "http://localhost"],
    ["the first of two addresses", "http://localhost:1/ or http://127.0.0.1:2/", "http://localhost:1"],
    ["a network address only", "  ➜  Network: http://192.168.1.4:5173/", null],
    ["no address", "vite v5 ready in 300 ms", null],
  ])("%s", (_name, line, expected) => {
    expect(findLocalUrl(line)).toBe(expected);
  });
});

describe("the proxy's marker", () => {
  it.each<[string, string, string | null | undefined]>([
    ["the marker alone", "NIRAB_PROXY_URL=http://127.0.0.1:40123", "http://127.0.0.1:40123"],
    ["the marker inside a line", "[proxy] ready NIRAB_PROXY_URL=http://localhost:9 (pid 3)", "http://localhost:9"],
    ["https on loopback", "NIRAB_PROXY_URL=https://127.0.0.2:443", "https://127.0.0.2:443"],
    ["a marker naming another host", "NIRAB_PROXY_URL=http://evil.example:80", null],
    ["a marker naming a private address", "NIRAB_PROXY_URL=http://10.0.0.1:80", null],
    ["a look-alike host", "NIRAB_PROXY_URL=http://127.0.0.1.example.com:80", null],
    ["no marker", "listening", undefined],
    ["a marker without an address", "NIRAB_PROXY_URL=", undefined],
  ])("%s", (_name, line, expected) => {
    expect(findProxyUrl(line)).toBe(expected);
  });

  it.each([
    ["http://localhost:1", true],
    ["http://127.255.0.1", true],
    ["http://[::1]:5", true],
    ["http://128.0.0.1", false],
    ["http://localhost.evil.example", false],
    ["not an address", false],
  ])("%s is loopback: %s", (address, loopback) => {
    expect(isLoopbackAddress(address)).toBe(loopback);
  });
});

type Line = { stream: "stdout" | "stderr"; line: string; after: number };

// A fake streamed child that prints its lines at the given times and exits at `exitAfter`
// (never when absent, until killed).
function timedChild(bridge: FakeBridge, pid: number, lines: Line[], exitAfter?: number) {
  return (args: Record<string, unknown>) => {
    let ended = false;
    const end = (code: number) => {
      if (ended) return;
      ended = true;
      bridge.send(args.onEvent, { kind: "exit", code });
    };
    for (const { stream, line, after } of lines)
      setTimeout(() => {
        if (!ended) bridge.send(args.onEvent, { kind: stream, line });
      }, after);
    if (exitAfter !== undefined) setTimeout(() => end(0), exitAfter);
    children.set(pid, end);
    return pid;
  };
}

const children = new Map<number, (code: number) => void>();
let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  children.clear();
  bridge = installFakeBridge();
  bridge.handle("web_edit_port", 4100);
  bridge.handle("web_proxy_script_path", "/opt/nirab/resources/nirab-proxy.mjs");
  // A killed child ends by its signal, as its group does.
  bridge.handle("kill_process", (args: Record<string, any>) => {
    children.get(args.pid as number)?.(-1);
    return null;
  });
});
afterEach(() => vi.useRealTimers());

describe("starting the edit proxy", () => {
  it("runs node with the script, the address, the port, the language and the panel id, without a folder", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 7, [{ stream: "stdout", line: "NIRAB_PROXY_URL=http://127.0.0.1:5555", after: 10 }]));
    const started = startEditProxy("http://localhost:5173", "en", "ab12");
    await vi.advanceTimersByTimeAsync(20);
    expect(await started).toEqual({ url: "http://127.0.0.1:5555", pid: 7 });
    expect(argsOf(bridge, "exec_streamed")).toEqual([
      {
        program: "node",
        args: ["/opt/nirab/resources/nirab-proxy.mjs", "http://localhost:5173", "4100", "en", "ab12"],
        onEvent: expect.anything(),
      },
    ]);
    expect(bridge.callsOf("kill_process")).toEqual([]);
  });

  it("asks the proxy for the port it is given, the preview's port before", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 7, [{ stream: "stdout", line: "NIRAB_PROXY_URL=http://127.0.0.1:7123", after: 10 }]));
    const started = startEditProxy("http://localhost:5173", "en", "ab12", 7123);
    await vi.advanceTimersByTimeAsync(20);
    expect(await started).toEqual({ url: "http://127.0.0.1:7123", pid: 7 });
    expect(argsOf(bridge, "exec_streamed")[0].args).toEqual(["/opt/nirab/resources/nirab-proxy.mjs", "http://localhost:5173", "4100", "en", "ab12", "7123"]);
  });

  it("takes a marker printed on standard error after 7 seconds", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 7, [{ stream: "stderr", line: "x NIRAB_PROXY_URL=http://localhost:6000", after: 7000 }]));
    const started = startEditProxy("http://localhost:5173", "tr", "");
    await vi.advanceTimersByTimeAsync(7000);
    expect(await started).toEqual({ url: "http://localhost:6000", pid: 7 });
  });

  it.each<[string, Line[], number | undefined]>([
    ["a marker after 9 seconds", [{ stream: "stdout", line: "NIRAB_PROXY_URL=http://127.0.0.1:1", after: 9000 }], undefined],
    ["a proxy that ends first", [{ stream: "stderr", line: "boom", after: 5 }], 10],
    ["a marker naming another host", [{ stream: "stdout", line: "NIRAB_PROXY_URL=http://198.51.100.7:80", after: 5 }], undefined],
  ])("gives none and stops the proxy for %s", async (_name, lines, exitAfter) => {
    bridge.handle("exec_streamed", timedChild(bridge, 8, lines, exitAfter));
    let answer: unknown = "pending";
    void startEditProxy("http://localhost:5173", "tr", "").then((value) => (answer = value));
    await vi.advanceTimersByTimeAsync(8000 - 1);
    if (exitAfter === undefined && lines[0].after > 8000) expect(answer).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBeNull();
    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: 8 }]);
  });

  it.each<[string, () => void, string]>([
    ["an https address", () => {}, "https://localhost:5173"],
    ["no edit server", () => bridge.handle("web_edit_port", null), "http://localhost:5173"],
    ["no script", () => bridge.fail("web_proxy_script_path", "no"), "http://localhost:5173"],
    ["an address that does not parse", () => {}, "http//x"],
  ])("starts nothing for %s", async (_name, arrange, address) => {
    arrange();
    bridge.handle("exec_streamed", () => 1);
    expect(await startEditProxy(address, "tr", "")).toBeNull();
    expect(bridge.callsOf("exec_streamed")).toEqual([]);
  });

  it("gives none when node cannot be started", async () => {
    bridge.fail("exec_streamed", "spawn failed");
    expect(await startEditProxy("http://localhost:1", "tr", "")).toBeNull();
  });
});

// A run on this machine's network: its ports are reached as they are.
const samePort = async (_pid: number, port: number) => port;

describe("the development server", () => {
  it("takes the first address only and hands it to the proxy without its slash, and tells the server's own address too", async () => {
    bridge.handle(
      "exec_streamed",
      timedChild(bridge, 20, [
        { stream: "stdout", line: "> vite", after: 1 },
        { stream: "stderr", line: "\x1b[36mhttp://localhost:5173/\x1b[39m", after: 2 },
        { stream: "stdout", line: "http://localhost:9999/", after: 3 },
      ]),
    );
    const proxy = vi.fn(async () => ({ url: "http://127.0.0.1:7000", pid: 21 }));
    const onAddress = vi.fn();
    const server = await startDevServer("/home/u/NirabProjects/p", onAddress, () => {}, "tr", "id", proxy, undefined, samePort);
    await vi.advanceTimersByTimeAsync(10);
    expect(server.pid).toBe(20);
    expect(proxy).toHaveBeenCalledTimes(1);
    expect(proxy).toHaveBeenCalledWith("http://localhost:5173", "tr", "id", undefined);
    expect(onAddress.mock.calls).toEqual([["http://127.0.0.1:7000", true, "http://localhost:5173"]]);
    expect(argsOf(bridge, "exec_streamed")[0]).toMatchObject({ program: "npm", args: ["run", "dev"], cwd: "/home/u/NirabProjects/p" });
  });

  it("narrows the server's sandbox as it is asked, and leaves it as it is without", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 20, [], 5));
    await startDevServer("/p", () => {}, () => {}, "en", "", async () => null, { network: true }, samePort);
    await startDevServer("/p", () => {}, () => {}, "en", "", async () => null, undefined, samePort);
    const [sandboxed, plain] = argsOf(bridge, "exec_streamed");
    expect(sandboxed).toMatchObject({ program: "npm", args: ["run", "dev"], cwd: "/p", sandbox: { network: true } });
    expect(plain).not.toHaveProperty("sandbox");
  });

  it("hands the proxy the port the preview had before", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 20, [{ stream: "stdout", line: "http://localhost:5173/", after: 1 }]));
    const proxy = vi.fn(async () => ({ url: "http://127.0.0.1:7123", pid: 21 }));
    await startDevServer("/p", () => {}, () => {}, "en", "id", proxy, undefined, samePort, 7123);
    await vi.advanceTimersByTimeAsync(5);
    expect(proxy.mock.calls).toEqual([["http://localhost:5173", "en", "id", 7123]]);
  });

  it("uses the plain address without a proxy", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 20, [{ stream: "stdout", line: "http://127.0.0.1:4000/", after: 1 }]));
    const onAddress = vi.fn();
    await startDevServer("/p", onAddress, () => {}, "en", "", async () => null, undefined, samePort);
    await vi.advanceTimersByTimeAsync(5);
    expect(onAddress.mock.calls).toEqual([["http://127.0.0.1:4000", false, "http://127.0.0.1:4000"]]);
  });

  it("stops a proxy that answers after the server ended, and reports no address", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 20, [{ stream: "stdout", line: "http://localhost:1/", after: 1 }], 50));
    const proxy = () => new Promise<{ url: string; pid: number }>((resolve) => setTimeout(() => resolve({ url: "http://127.0.0.1:2", pid: 33 }), 100));
    const onAddress = vi.fn();
    const onExit = vi.fn();
    await startDevServer("/p", onAddress, onExit, "tr", "", proxy, undefined, samePort);
    await vi.advanceTimersByTimeAsync(200);
    expect(onExit).toHaveBeenCalledWith(0);
    expect(onAddress).not.toHaveBeenCalled();
    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: 33 }]);
  });

  it("stops the running proxy when the server ends, before reporting the exit", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 20, [{ stream: "stdout", line: "http://localhost:1/", after: 1 }], 50));
    const order: string[] = [];
    bridge.handle("kill_process", (args: Record<string, any>) => {
      order.push(`kill ${args.pid}`);
      return null;
    });
    await startDevServer("/p", () => order.push("address"), (code) => order.push(`exit ${code}`), "tr", "", async () => ({ url: "http://127.0.0.1:2", pid: 33 }), undefined, samePort);
    await vi.advanceTimersByTimeAsync(100);
    expect(order).toEqual(["address", "kill 33", "exit 0"]);
  });

  it("reaches the server inside its sandbox through the port forwarded to this machine, after the start answered", async () => {
    // The address comes before the start's answer: the forward waits for the process id.
    bridge.handle("exec_streamed", (args: Record<string, any>) => {
      bridge.send(args.onEvent, { kind: "stdout", line: "  ➜  Local:   http://localhost:5173/" });
      return 20;
    });
    const forward = vi.fn(async () => 41001);
    const proxy = vi.fn(async () => ({ url: "http://127.0.0.1:7000", pid: 21 }));
    const onAddress = vi.fn();
    await startDevServer("/p", onAddress, () => {}, "en", "id", proxy, undefined, forward);
    await vi.advanceTimersByTimeAsync(5);
    expect(forward.mock.calls).toEqual([[20, 5173]]);
    expect(proxy).toHaveBeenCalledWith("http://127.0.0.1:41001", "en", "id", undefined);
    expect(onAddress.mock.calls).toEqual([["http://127.0.0.1:7000", true, "http://127.0.0.1:41001"]]);
  });

  it("stops a server whose address cannot be reached from this machine, and reports no address", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 20, [{ stream: "stdout", line: "http://localhost:5173/", after: 1 }]));
    const proxy = vi.fn(async () => ({ url: "http://127.0.0.1:7000", pid: 21 }));
    const onAddress = vi.fn();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await startDevServer("/p", onAddress, () => {}, "en", "", proxy, undefined, async () => {
      throw "run 20 has no network";
    });
    await vi.advanceTimersByTimeAsync(5);
    expect(proxy).not.toHaveBeenCalled();
    expect(onAddress).not.toHaveBeenCalled();
    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: 20 }]);
  });

  it("has a Vite server listen beyond its loopback only in the sandbox, where that loopback is its own", async () => {
    forgetSandboxForTests();
    bridge.handle("fs.readTextFile", JSON.stringify({ scripts: { dev: "vite" } }));
    bridge.handle("sandbox_status", { available: true });
    bridge.handle("exec_streamed", timedChild(bridge, 20, [], 5));
    await startDevServer("/p", () => {}, () => {}, "en", "", async () => null, undefined, samePort);
    forgetSandboxForTests();
    bridge.handle("sandbox_status", { available: false, reason: "no bwrap" });
    await startDevServer("/p", () => {}, () => {}, "en", "", async () => null, undefined, samePort);
    expect(argsOf(bridge, "exec_streamed").map((args) => args.args)).toEqual([
      ["run", "dev", "--", "--host", "0.0.0.0"],
      ["run", "dev"],
    ]);
    forgetSandboxForTests();
  });

  it("stops the server's process group", async () => {
    bridge.handle("exec_streamed", timedChild(bridge, 20, []));
    const onExit = vi.fn();
    const server = await startDevServer("/p", () => {}, onExit, "tr", "", async () => null, undefined, samePort);
    await server.stop();
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: 20 }]);
    expect(onExit).toHaveBeenCalledWith(-1);
  });
});

describe("how the development server is started and reached", () => {
  it.each<[string, unknown, boolean, string[]]>([
    ["Vite in the sandbox", "vite", true, ["run", "dev", "--", "--host", "0.0.0.0"]],
    ["Vite with options, through npx", "npx vite --port 3000", true, ["run", "dev", "--", "--host", "0.0.0.0"]],
    ["Vite by its path", "node_modules/.bin/vite", true, ["run", "dev", "--", "--host", "0.0.0.0"]],
    ["Vite outside the sandbox", "vite", false, ["run", "dev"]],
    ["Vitest is no Vite", "vitest", true, ["run", "dev"]],
    ["a server of the product's own", "node dev.mjs", true, ["run", "dev"]],
    ["no dev script", undefined, true, ["run", "dev"]],
  ])("%s", (_name, script, sandboxed, args) => {
    expect(devServerArgs(script, sandboxed)).toEqual(args);
  });

  it.each<[string, string, number, string]>([
    ["a forwarded port, on this machine's loopback", "http://localhost:5173", 41001, "http://127.0.0.1:41001"],
    ["the path and query kept", "http://localhost:5173/app/?x=1", 41001, "http://127.0.0.1:41001/app/?x=1"],
    ["no port: http's own", "http://localhost", 41002, "http://127.0.0.1:41002"],
    ["the same port: the address as it is", "http://localhost:5173", 5173, "http://localhost:5173"],
  ])("%s", async (_name, address, outside, reached) => {
    const forward = vi.fn(async (_pid: number, _port: number) => outside);
    expect(await reachableAddress(address, 7, forward)).toBe(reached);
    expect(forward.mock.calls[0][0]).toBe(7);
  });
});

describe("installing the packages", () => {
  it("runs npm install only when the install marker is missing", async () => {
    const marker = "/p/node_modules/.package-lock.json";
    let present = false;
    bridge.handle("fs.exists", (args: Record<string, any>) => present && args.path === marker);
    bridge.handle("exec_streamed", answeringChild(bridge, () => ({ stdout: "", stderr: "", code: 0 })));
    const onInstalling = vi.fn();
    const installing = ensureNodeModules("/p", onInstalling);
    await vi.advanceTimersByTimeAsync(1);
    await installing;
    expect(onInstalling).toHaveBeenCalledTimes(1);
    expect(argsOf(bridge, "exec_streamed")).toEqual([{ program: "npm", args: ["install"], cwd: "/p", onEvent: expect.anything() }]);
    present = true;
    await ensureNodeModules("/p/", onInstalling);
    expect(onInstalling).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf("exec_streamed")).toHaveLength(1);
  });

  it("installs in the sandbox it is given, and a stop ends the install's process group", async () => {
    bridge.handle("fs.exists", false);
    let channel: unknown;
    bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
      channel = args.onEvent;
      return 74;
    });
    bridge.handle("kill_process", () => {
      bridge.send(channel, { kind: "exit", code: -1 });
      return null;
    });
    const stop = new AbortController();
    const failed = expect(ensureNodeModules("/p", () => {}, { sandbox: { network: true }, signal: stop.signal })).rejects.toThrow(
      "npm install was stopped",
    );
    await vi.advanceTimersByTimeAsync(1);
    expect(argsOf(bridge, "exec_streamed")).toEqual([
      { program: "npm", args: ["install"], cwd: "/p", sandbox: { network: true }, onEvent: expect.anything() },
    ]);
    expect(bridge.callsOf("kill_process")).toEqual([]);
    stop.abort();
    await failed;
    expect(argsOf(bridge, "kill_process")).toEqual([{ pid: 74 }]);
  });

  it("fails with the runner's message when the install fails", async () => {
    bridge.handle("fs.exists", false);
    bridge.handle("exec_streamed", answeringChild(bridge, () => ({ stdout: "", stderr: "npm ERR! 404", code: 1 })));
    const failed = expect(ensureNodeModules("/p", () => {})).rejects.toThrow("exec npm exited 1: npm ERR! 404");
    await vi.advanceTimersByTimeAsync(1);
    await failed;
  });

  it("stops an install that hangs with its process group after fifteen minutes, and says so", async () => {
    bridge.handle("fs.exists", false);
    let channel: unknown;
    bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
      channel = args.onEvent;
      return 73;
    });
    bridge.handle("kill_process", () => {
      bridge.send(channel, { kind: "exit", code: -1 });
      return null;
    });
    const failed = expect(ensureNodeModules("/p", () => {})).rejects.toThrow("npm install did not finish within 15 minutes and was stopped");
    await vi.advanceTimersByTimeAsync(15 * 60_000 - 1);
    expect(bridge.callsOf("kill_process")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    expect(argsOf(bridge, "kill_process")).toEqual([{ pid: 73 }]);
  });
});
