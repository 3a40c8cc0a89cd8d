// The page-side logic of the service wrappers over a recording stand-in for the bridge.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "./bridge";

type Handler = (payload: unknown) => void;

function installBridge(answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<Handler>>();
  let nextId = 1;
  const bridge = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      if (cmd === "event.listen") return nextId++;
      const value = answer(cmd, args);
      if (value instanceof Error) throw value.message;
      return value;
    }),
    listen: (event: string, handler: Handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
    Channel: class {
      id = 1;
      onmessage: ((message: unknown) => void) | null = null;
    },
    config: {},
  } as unknown as NativeBridge;
  (window as Window).__NIRAB__ = bridge;
  const emit = (event: string, payload: unknown = null) => listeners.get(event)?.forEach((h) => h(payload));
  const count = (cmd: string) => calls.filter((call) => call.cmd === cmd).length;
  return { calls, emit, count };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let services: typeof import("./services");

beforeEach(async () => {
  vi.resetModules();
  services = await import("./services");
});

afterEach(() => {
  delete (window as Window).__NIRAB__;
});

describe("app events", () => {
  it("register with the shell, deliver payloads and unregister both sides once", async () => {
    const bridge = installBridge();
    const seen: unknown[] = [];
    const unlisten = await services.listenEvent("nirab-web-edit", (payload) => seen.push(payload));
    expect(bridge.calls[0]).toEqual({ cmd: "event.listen", args: { event: "nirab-web-edit" } });
    bridge.emit("nirab-web-edit", { id: "a" });
    unlisten();
    unlisten();
    bridge.emit("nirab-web-edit", { id: "b" });
    await settle();
    expect(seen).toEqual([{ id: "a" }]);
    expect(bridge.calls.filter((c) => c.cmd === "event.unlisten")).toEqual([
      { cmd: "event.unlisten", args: { event: "nirab-web-edit", id: 1 } },
    ]);
  });

  it("hear nothing when the shell refuses the listener", async () => {
    const bridge = installBridge();
    (window.__NIRAB__!.invoke as ReturnType<typeof vi.fn>).mockImplementationOnce(async () => {
      throw "event.listen not allowed";
    });
    const seen: unknown[] = [];
    await expect(services.listenEvent("x", (p) => seen.push(p))).rejects.toBe("event.listen not allowed");
    bridge.emit("x", 1);
    expect(seen).toEqual([]);
  });
});

describe("the close request", () => {
  it("destroys the window when no handler prevents it, after every handler has run", async () => {
    const bridge = installBridge();
    const order: string[] = [];
    await services.onCloseRequested(async () => {
      await settle();
      order.push("first");
    });
    await services.onCloseRequested(() => {
      order.push("second");
    });
    expect(bridge.count("event.listen")).toBe(1);
    bridge.emit(services.CLOSE_REQUESTED_EVENT);
    await vi.waitFor(() => expect(bridge.count("window.destroy")).toBe(1));
    expect(order).toEqual(["first", "second"]);
  });

  it("keeps the window when a handler prevents it, and a failing handler does not stop the close", async () => {
    const bridge = installBridge();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const unlisten = await services.onCloseRequested((event) => event.preventDefault());
    bridge.emit(services.CLOSE_REQUESTED_EVENT);
    await settle();
    await settle();
    expect(bridge.count("window.destroy")).toBe(0);

    unlisten();
    await settle();
    expect(bridge.count("event.unlisten")).toBe(1);
    await services.onCloseRequested(() => {
      throw new Error("boom");
    });
    expect(bridge.count("event.listen")).toBe(2);
    bridge.emit(services.CLOSE_REQUESTED_EVENT);
    await vi.waitFor(() => expect(bridge.count("window.destroy")).toBe(1));
    expect(errors).toHaveBeenCalled();
  });
});

describe("files and dialogs", () => {
  it("carry bytes as base64 both ways", async () => {
    const stored = new Map<string, string>();
    installBridge((cmd, args) => {
      if (cmd === "fs.writeFile") stored.set(args.path as string, args.data as string);
      if (cmd === "fs.readFile") return stored.get(args.path as string);
      return null;
    });
    const bytes = new Uint8Array(70000).map((_, i) => (i * 7) % 256);
    await services.writeFile("/p/a.bin", bytes);
    expect(stored.get("/p/a.bin")).toBe(Buffer.from(bytes).toString("base64"));
    expect(await services.readFile("/p/a.bin")).toEqual(bytes);
  });

  it("answer a cancelled picker with an empty list", async () => {
    installBridge((cmd) => (cmd === "dialog.open" ? null : undefined));
    expect(await services.openDialog({ multiple: true })).toEqual([]);
  });
});
