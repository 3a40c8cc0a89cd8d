// A stand-in for window.__NIRAB__ in unit tests: commands answered by handlers the test gives,
// channels the test can write to, and a record of every call.

import type { NativeBridge, NativeChannel } from "../../shell/bridge";

export interface FakeChannel<T = unknown> extends NativeChannel<T> {
  send(message: T): void;
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge extends NativeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handle(cmd: string, handler: CommandHandler): void;
  callsOf(cmd: string): Record<string, unknown>[];
}

export function installFakeBridge(config: Record<string, unknown> = {}): FakeBridge {
  const handlers = new Map<string, CommandHandler>();
  const calls: FakeBridge["calls"] = [];
  let nextId = 1;

  class Channel<T> implements FakeChannel<T> {
    readonly id = nextId++;
    onmessage: ((message: T) => void) | null = null;
    send(message: T) {
      this.onmessage?.(message);
    }
    toJSON() {
      return { __shellChannel: this.id };
    }
  }

  const bridge: FakeBridge = {
    calls,
    config,
    Channel: Channel as unknown as NativeBridge["Channel"],
    handle: (cmd, handler) => void handlers.set(cmd, handler),
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd).map((call) => call.args),
    invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args)) as Promise<T>;
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: () => () => {},
  };
  (window as { __NIRAB__?: NativeBridge }).__NIRAB__ = bridge;
  return bridge;
}

export function removeFakeBridge(): void {
  delete (window as { __NIRAB__?: NativeBridge }).__NIRAB__;
}

// A streamed child that prints the given lines (after the command has answered, as the native
// side does) and then exits with `code`.
export function streamedChild(
  lines: { stdout?: string; stderr?: string }[],
  code = 0,
  pid = 4242,
): CommandHandler {
  return (args) => {
    const channel = args.onEvent as FakeChannel<unknown>;
    setTimeout(() => {
      for (const line of lines) {
        if (line.stdout !== undefined) channel.send({ kind: "stdout", line: line.stdout });
        if (line.stderr !== undefined) channel.send({ kind: "stderr", line: line.stderr });
      }
      channel.send({ kind: "exit", code });
    }, 0);
    return pid;
  };
}
