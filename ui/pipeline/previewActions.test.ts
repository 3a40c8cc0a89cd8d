import { beforeEach, describe, expect, it, vi } from "vitest";
import { createBuildStore, type BuildStoreHook } from "./buildStore";
import { installPreviewActions, type PreviewDeps } from "./previewActions";
import { installHeldGate } from "./heldGate";
import type { DevServer, InstallOptions } from "../agent/preview";
import type { Sandbox } from "../agent/process";

interface FakeServer {
  folder: string;
  lang: string;
  panelId: string;
  sandbox?: Sandbox;
  port?: number;
  address(url: string, hasEditor: boolean, devUrl?: string): void;
  // The server's run ending: the exit callback, then `ended` settles (the first time).
  exit(code: number): void;
  stop: ReturnType<typeof vi.fn<() => Promise<void>>>;
}

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

function deferred<T = void>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

let store: BuildStoreHook;
let servers: FakeServer[];
let install: Deferred<void> | null;
let serverStart: Deferred<void> | null;
let beforeServerReturns: ((server: FakeServer) => void) | null;
let deps: PreviewDeps;
let installs: InstallOptions[];
// Servers that go on after the stop was sent, until the test ends them; the others end at once.
let lingering: boolean;

beforeEach(() => {
  store = createBuildStore({ killProcess: vi.fn(async () => {}), clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
  store.setState({ status: "done", projectDir: "/home/u/NirabProjects/shop" });
  servers = [];
  install = null;
  serverStart = null;
  beforeServerReturns = null;
  installs = [];
  lingering = false;
  deps = {
    ensureNodeModules: vi.fn(async (_folder: string, onInstalling: () => void, options: InstallOptions = {}) => {
      installs.push(options);
      if (!install) return;
      onInstalling();
      const running = install;
      options.signal?.addEventListener("abort", () => {
        if (!lingering) running.reject(new Error("npm install was stopped"));
      });
      await running.promise;
    }),
    startDevServer: vi.fn(async (folder, onAddress, onExit, lang, panelId, sandbox, port): Promise<DevServer> => {
      const ended = deferred();
      const exit = (code: number) => {
        onExit(code);
        ended.resolve();
      };
      const server: FakeServer = { folder, lang, panelId, sandbox, port, address: onAddress, exit, stop: vi.fn(async () => exit(-1)) };
      servers.push(server);
      beforeServerReturns?.(server);
      if (serverStart) await serverStart.promise;
      return { pid: 500 + servers.length, stop: server.stop, ended: ended.promise };
    }),
    openPanel: vi.fn(async () => "c0ffee"),
    killProcess: vi.fn(async (pid: number) => {
      if (!lingering) servers[pid - 501]?.exit(-1);
    }),
    language: () => "en",
    runOptions: vi.fn(async () => ({ sandbox: { network: true } })),
  };
  installPreviewActions(store, deps);
});

const preview = () => {
  const { previewStatus, previewUrl, previewHasEditor, previewPid } = store.getState();
  return { previewStatus, previewUrl, previewHasEditor, previewPid };
};

describe("starting the preview", () => {
  it("runs nothing of a held heal's change: the founder is shown it first", async () => {
    // As the application puts it together: the held gate over every starter.
    installHeldGate(store);
    store.setState({ runnableHold: { files: ["package.json"], healFlow: "cart" } });
    await store.getState().startPreview!();
    expect(store.getState()).toMatchObject({ heldGateFor: "preview", previewStatus: "idle" });
    expect(deps.ensureNodeModules).not.toHaveBeenCalled();
    expect(deps.startDevServer).not.toHaveBeenCalled();
  });

  it("goes starting, then running with the proxy's address, and keeps the server's id", async () => {
    await store.getState().startPreview!();
    expect(preview()).toEqual({ previewStatus: "starting", previewUrl: null, previewHasEditor: false, previewPid: 501 });
    expect(servers[0]).toMatchObject({ folder: "/home/u/NirabProjects/shop", lang: "en", panelId: "c0ffee" });
    servers[0].address("http://127.0.0.1:7000", true, "http://localhost:5173");
    expect(preview()).toEqual({ previewStatus: "running", previewUrl: "http://127.0.0.1:7000", previewHasEditor: true, previewPid: 501 });
    // Store screenshots are taken from the server itself, without the web-edit reporter.
    expect(store.getState().previewDevUrl).toBe("http://localhost:5173");
  });

  // The tab the founder opened on the product knows the proxy's port: a start after a stop (a
  // change stops the preview) asks for it again. The development server's own address, without
  // the reporter panel, is not the proxy's and is not asked for.
  it("asks for the port of the product's last preview with the panel again, and for none in another product", async () => {
    const started = async (folder: string, address?: [string, boolean]) => {
      store.setState({ projectDir: folder });
      await store.getState().startPreview!();
      const server = servers.at(-1)!;
      if (address) server.address(address[0], address[1], "http://localhost:5173");
      await store.getState().stopPreview!();
      return server.port;
    };
    const shop = "/home/u/NirabProjects/shop";
    const cafe = "/home/u/NirabProjects/cafe";
    expect(await started(shop, ["http://127.0.0.1:7123", true])).toBeUndefined();
    expect(await started(shop, ["http://127.0.0.1:7123", true])).toBe(7123);
    // Another port this time (the one asked for was taken): that one is asked for next.
    expect(await started(shop, ["http://127.0.0.1:7456", true])).toBe(7123);
    expect(await started(cafe, ["http://127.0.0.1:4000", false])).toBeUndefined();
    expect(await started(cafe)).toBeUndefined();
    // A start that never got an address leaves the port kept before.
    expect(await started(shop)).toBe(7456);
    expect(await started(shop)).toBe(7456);
  });

  it("takes back the note that a change stopped the preview once it starts again", async () => {
    store.setState({ previewStoppedForChange: true });
    await store.getState().startPreview!();
    expect(store.getState().previewStoppedForChange).toBe(false);
  });

  it("keeps a fast server that reached running before its start returned", async () => {
    beforeServerReturns = (server) => server.address("http://localhost:5173", false);
    await store.getState().startPreview!();
    expect(servers[0].stop).not.toHaveBeenCalled();
    expect(preview()).toEqual({ previewStatus: "running", previewUrl: "http://localhost:5173", previewHasEditor: false, previewPid: 501 });
  });

  it("shows installing while the packages install, then starting", async () => {
    install = deferred();
    const started = store.getState().startPreview!();
    await Promise.resolve();
    expect(store.getState().previewStatus).toBe("installing");
    install.resolve();
    await started;
    expect(store.getState().previewStatus).toBe("starting");
  });

  it("ignores a second start while one is under way, and does nothing without a folder", async () => {
    serverStart = deferred();
    const first = store.getState().startPreview!();
    await store.getState().startPreview!();
    serverStart.resolve();
    await first;
    expect(servers).toHaveLength(1);
    store.setState({ projectDir: null, previewStatus: "idle" });
    await store.getState().startPreview!();
    expect(servers).toHaveLength(1);
  });

  it("installs and serves the product in the founder's sandbox, with the network", async () => {
    install = deferred();
    const started = store.getState().startPreview!();
    install.resolve();
    await started;
    expect(installs).toEqual([{ sandbox: { network: true }, signal: expect.any(AbortSignal) }]);
    expect(servers[0].sandbox).toEqual({ network: true });
  });

  it("runs both unsandboxed where the sandbox cannot be made", async () => {
    deps.runOptions = vi.fn(async () => ({}));
    await store.getState().startPreview!();
    expect(installs).toEqual([{ signal: expect.any(AbortSignal) }]);
    expect(servers[0].sandbox).toBeUndefined();
  });

  it("runs without a panel id when the folder cannot be registered", async () => {
    deps.openPanel = vi.fn(async () => "");
    await store.getState().startPreview!();
    expect(servers[0].panelId).toBe("");
  });

  it("reports a failed install in the store's error and leaves the build status alone", async () => {
    install = deferred();
    const started = store.getState().startPreview!();
    install.reject(new Error("exec npm exited 1: npm ERR! network"));
    await started;
    expect(store.getState()).toMatchObject({ previewStatus: "error", error: "exec npm exited 1: npm ERR! network", status: "done" });
    expect(servers).toEqual([]);
  });
});

describe("the server ending", () => {
  it("before it printed an address is an error", async () => {
    await store.getState().startPreview!();
    servers[0].exit(1);
    expect(preview()).toEqual({ previewStatus: "error", previewUrl: null, previewHasEditor: false, previewPid: null });
  });

  it("while running puts the preview back to idle", async () => {
    await store.getState().startPreview!();
    servers[0].address("http://localhost:1", false);
    servers[0].exit(0);
    expect(preview()).toEqual({ previewStatus: "idle", previewUrl: null, previewHasEditor: false, previewPid: null });
  });

  it("of a superseded server leaves the newer preview alone", async () => {
    await store.getState().startPreview!();
    await store.getState().stopPreview!();
    await store.getState().startPreview!();
    servers[0].exit(0);
    servers[0].address("http://localhost:1", false);
    expect(preview()).toEqual({ previewStatus: "starting", previewUrl: null, previewHasEditor: false, previewPid: 502 });
  });
});

describe("stopping the preview", () => {
  it("stops the server's group and clears the preview", async () => {
    await store.getState().startPreview!();
    servers[0].address("http://127.0.0.1:7000", true);
    await store.getState().stopPreview!();
    expect(deps.killProcess).toHaveBeenCalledWith(501);
    expect(preview()).toEqual({ previewStatus: "idle", previewUrl: null, previewHasEditor: false, previewPid: null });
  });

  // The stop only sends the signal, and the server's run holds the product until it has ended:
  // what the founder does next there (a data download) must find it gone.
  it("reads as stopping until the server's run has ended, and a second stop waits for the same end", async () => {
    lingering = true;
    await store.getState().startPreview!();
    servers[0].address("http://127.0.0.1:7000", true);
    const ended: string[] = [];
    const first = store.getState().stopPreview!().then(() => void ended.push("first"));
    await vi.waitFor(() => expect(deps.killProcess).toHaveBeenCalledWith(501));
    expect(preview()).toEqual({ previewStatus: "stopping", previewUrl: null, previewHasEditor: false, previewPid: null });
    const second = store.getState().stopPreview!().then(() => void ended.push("second"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(ended).toEqual([]);
    expect(store.getState().previewStatus).toBe("stopping");
    servers[0].exit(-1);
    await Promise.all([first, second]);
    expect(ended).toEqual(["first", "second"]);
    expect(deps.killProcess).toHaveBeenCalledTimes(1);
    expect(preview()).toEqual({ previewStatus: "idle", previewUrl: null, previewHasEditor: false, previewPid: null });
  });

  it("during the install reads as stopping until the install's run has ended", async () => {
    lingering = true;
    install = deferred();
    const started = store.getState().startPreview!();
    await vi.waitFor(() => expect(installs).toHaveLength(1));
    const stopped = store.getState().stopPreview!();
    expect(installs[0].signal?.aborted).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(store.getState().previewStatus).toBe("stopping");
    install.reject(new Error("npm install was stopped"));
    await Promise.all([started, stopped]);
    expect(servers).toEqual([]);
    expect(store.getState()).toMatchObject({ previewStatus: "idle", error: null });
  });

  it("reads as idle 15 s after the stop though the server's run has not ended", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      lingering = true;
      await store.getState().startPreview!();
      const stopped = store.getState().stopPreview!();
      await vi.advanceTimersByTimeAsync(14_999);
      expect(store.getState().previewStatus).toBe("stopping");
      await vi.advanceTimersByTimeAsync(1);
      await stopped;
      expect(store.getState().previewStatus).toBe("idle");
      expect(warn).toHaveBeenCalledWith("[nirab] the preview's runs had not ended 15 s after the stop");
    } finally {
      warn.mockRestore();
      vi.useRealTimers();
    }
  });

  it("starts again once the stop in hand has ended, when asked meanwhile", async () => {
    lingering = true;
    await store.getState().startPreview!();
    servers[0].address("http://127.0.0.1:7000", true);
    const stopped = store.getState().stopPreview!();
    const again = store.getState().startPreview!();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(servers).toHaveLength(1);
    servers[0].exit(-1);
    await Promise.all([stopped, again]);
    expect(servers).toHaveLength(2);
    expect(preview()).toEqual({ previewStatus: "starting", previewUrl: null, previewHasEditor: false, previewPid: 502 });
  });

  it("during the install leaves it idle after the install and starts no server", async () => {
    install = deferred();
    const started = store.getState().startPreview!();
    await Promise.resolve();
    await store.getState().stopPreview!();
    install.resolve();
    await started;
    expect(servers).toEqual([]);
    expect(preview().previewStatus).toBe("idle");
  });

  it.each<[string, (s: BuildStoreHook) => void]>([
    ["a stop", (s) => void s.getState().stopPreview!()],
    ["a reset", (s) => s.getState().reset()],
    ["a cancel", (s) => s.getState().cancelBuild()],
    ["another product opened", (s) => s.getState().openSaved({ id: "other", idea: "x", projectDir: "/home/u/NirabProjects/other" })],
  ])("by %s during the install ends the install", async (_name, stop) => {
    install = deferred();
    const started = store.getState().startPreview!();
    await vi.waitFor(() => expect(installs).toHaveLength(1));
    expect(installs[0].signal?.aborted).toBe(false);
    stop(store);
    expect(installs[0].signal?.aborted).toBe(true);
    install.reject(new Error("npm install was stopped"));
    await started;
    expect(servers).toEqual([]);
    await vi.waitFor(() => expect(store.getState()).toMatchObject({ previewStatus: "idle", error: null }));
  });

  it("that ran to its end is not ended by a later stop", async () => {
    await store.getState().startPreview!();
    servers[0].address("http://127.0.0.1:7000", true);
    await store.getState().stopPreview!();
    expect(installs[0].signal?.aborted).toBe(false);
  });

  it.each<[string, (s: BuildStoreHook) => void]>([
    ["a stop", (s) => void s.getState().stopPreview!()],
    ["a reset", (s) => s.getState().reset()],
    ["a cancel", (s) => s.getState().cancelBuild()],
  ])("by %s while the server starts stops the new server once it has started", async (_name, stop) => {
    serverStart = deferred();
    const started = store.getState().startPreview!();
    await vi.waitFor(() => expect(servers).toHaveLength(1));
    stop(store);
    serverStart.resolve();
    await started;
    expect(servers[0].stop).toHaveBeenCalledTimes(1);
    expect(store.getState().previewPid).toBeNull();
    await vi.waitFor(() => expect(store.getState().previewStatus).toBe("idle"));
  });

  it("while the panel is being registered starts no server", async () => {
    const panel = deferred<string>();
    deps.openPanel = () => panel.promise;
    const started = store.getState().startPreview!();
    await vi.waitFor(() => expect(store.getState().previewStatus).toBe("starting"));
    await store.getState().stopPreview!();
    panel.resolve("aa");
    await started;
    expect(servers).toEqual([]);
  });
});
