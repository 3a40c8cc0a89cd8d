// A stand-in for window.__NIRAB__ in unit tests. It behaves like the shell's own bridge where a
// caller could notice: answers arrive asynchronously, arguments cross as JSON (a channel travels
// as its id), an unknown command is refused with the shell's not-found text, and a handler that
// throws rejects the call with the thrown value, the way a native error text arrives.
//
//   const bridge = installFakeBridge();
//   bridge.handle("app.version", () => "0.8.14");
//   bridge.handle("exec_streamed", (args) => { bridge.send(args.onEvent, { kind: "exit", code: 0 }); return 42; });
//   bridge.emit("deep-link-url", "nirab://auth?...");
//   expect(bridge.callsOf("open_path")).toEqual([{ cmd: "open_path", args: { path: "/x" } }]);
//
// The test setup uninstalls it after every test.

import type { NativeBridge, NativeChannel } from "../bridge";

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export type FakeHandler = (args: Record<string, any>, call: FakeCall) => unknown;

// How a channel argument looks once it has crossed the bridge.
export interface ChannelRef {
  __shellChannel: number;
}

export interface FakeBridge {
  readonly calls: FakeCall[];
  readonly config: Record<string, unknown>;
  // Answers `cmd` from now on; a plain value is answered as it is.
  handle(cmd: string, handler: FakeHandler | unknown): FakeBridge;
  // Refuses `cmd` with this error value (a native error text, say).
  fail(cmd: string, error: unknown): FakeBridge;
  callsOf(cmd: string): FakeCall[];
  // Raises an app event for the page's listeners.
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  // Sends one message on a channel that a call received as an argument.
  send(channel: ChannelRef | unknown, message: unknown): void;
  // Lets pending answers and the promise callbacks they start run.
  settle(): Promise<void>;
  uninstall(): void;
}

let installed: FakeBridge | null = null;

export function installFakeBridge(options: { config?: Record<string, unknown> } = {}): FakeBridge {
  installed?.uninstall();
  const handlers = new Map<string, FakeHandler>();
  const calls: FakeCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const channels = new Map<number, FakeChannel>();
  let nextChannelId = 1;

  class FakeChannel<T = unknown> implements NativeChannel<T> {
    readonly id = nextChannelId++;
    private handler: ((message: T) => void) | null = null;
    private pending: T[] = [];
    constructor() {
      channels.set(this.id, this as FakeChannel);
    }
    get onmessage() {
      return this.handler;
    }
    set onmessage(fn: ((message: T) => void) | null) {
      this.handler = typeof fn === "function" ? fn : null;
      while (this.handler && this.pending.length) this.handler(this.pending.shift() as T);
    }
    push(message: T) {
      if (this.handler) this.handler(message);
      else this.pending.push(message);
    }
    toJSON(): ChannelRef {
      return { __shellChannel: this.id };
    }
  }

  const native: NativeBridge = {
    invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      let crossed: Record<string, unknown>;
      try {
        crossed = JSON.parse(JSON.stringify(args ?? {}));
      } catch (error) {
        return Promise.reject(String(error));
      }
      const call = { cmd, args: crossed };
      calls.push(call);
      const handler = handlers.get(cmd);
      return Promise.resolve().then(() => {
        if (!handler) throw `Command ${cmd} not found`;
        return handler(crossed, call) as T;
      });
    },
    Channel: FakeChannel as unknown as NativeBridge["Channel"],
    listen<T>(event: string, handler: (payload: T) => void) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = handler as (payload: unknown) => void;
      set.add(entry);
      return () => set.delete(entry);
    },
    config: options.config ?? {},
  };

  const fake: FakeBridge = {
    calls,
    config: native.config as Record<string, unknown>,
    handle(cmd, handler) {
      handlers.set(cmd, typeof handler === "function" ? (handler as FakeHandler) : () => handler);
      return fake;
    },
    fail(cmd, error) {
      handlers.set(cmd, () => {
        throw error;
      });
      return fake;
    },
    callsOf(cmd) {
      return calls.filter((call) => call.cmd === cmd);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    send(ref, message) {
      const id = (ref as ChannelRef | null)?.__shellChannel;
      const channel = id === undefined ? undefined : channels.get(id);
      if (!channel) throw new Error(`no channel ${JSON.stringify(ref)}`);
      channel.push(message);
    },
    async settle() {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    },
    uninstall() {
      if (installed === fake) installed = null;
      delete (window as { __NIRAB__?: NativeBridge }).__NIRAB__;
    },
  };

  Object.defineProperty(window, "__NIRAB__", { value: native, configurable: true, writable: false });
  installed = fake;
  return fake;
}

// The fake bridge installed now; a handler made before the bridge it serves (in a chain of
// `handle` calls) finds it here when it is called.
export function activeFakeBridge(): FakeBridge {
  if (!installed) throw new Error("no fake bridge is installed");
  return installed;
}

export function uninstallFakeBridge(): void {
  installed?.uninstall();
}
