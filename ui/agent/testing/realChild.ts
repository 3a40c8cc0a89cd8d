// Real child processes behind the shared fake bridge, for unit tests that must run the real
// program (npm on a fixture product): `exec_streamed` spawns it in a process group of its own and
// streams its lines, `kill_process` stops the group, as the native side does. A sandbox asked for
// is recorded, not made (`sandbox_status` answers that one can be): the end-to-end suites run the
// native one.

import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import type { FakeBridge } from "../../shell/testing/fakeBridge";

export interface RealChildren {
  // Every started child: its program, arguments, working folder, the variables added and the
  // text handed to its input.
  started: { program: string; args: string[]; cwd?: string; env?: Record<string, string>; stdin?: string; sandbox?: unknown; pid: number }[];
  // Resolves when every started child has ended.
  settled(): Promise<void>;
}

export interface RealChildOptions {
  // Programs started from another path than PATH's (the fake agent, say).
  programs?: Record<string, string>;
  // Variables every child gets on top of this process's own.
  env?: Record<string, string>;
}

function stdinOf(args: Record<string, unknown>): { stdin?: string } {
  return typeof args.stdin === "string" ? { stdin: args.stdin } : {};
}

function sandboxOf(args: Record<string, unknown>): { sandbox?: unknown } {
  return "sandbox" in args ? { sandbox: args.sandbox } : {};
}

export function serveRealChildren(bridge: FakeBridge, options: RealChildOptions = {}): RealChildren {
  const started: RealChildren["started"] = [];
  const running = new Set<Promise<void>>();

  function start(args: Record<string, unknown>): { child: ChildProcessWithoutNullStreams; program: string; list: string[]; env?: Record<string, string> } {
    const program = args.program as string;
    const list = (args.args as string[]) ?? [];
    const env = (args.env as Record<string, string> | undefined) ?? undefined;
    const child = spawn(options.programs?.[program] ?? program, list, {
      cwd: (args.cwd as string | undefined) ?? undefined,
      env: { ...process.env, ...options.env, ...env },
      stdio: ["pipe", "pipe", "pipe"],
      detached: true,
    });
    child.on("error", () => {
      // A program that cannot be started has no pid; the call is refused below.
    });
    if (child.pid === undefined) throw `${program}: could not be started`;
    child.stdin.on("error", () => {
      // A child that exits without reading its input.
    });
    if (typeof args.stdin === "string") child.stdin.end(args.stdin);
    else child.stdin.end();
    return { child, program, list, env };
  }

  bridge.handle("exec", (args: Record<string, unknown>) => {
    const { child, program, list, env } = start(args);
    started.push({ program, args: list, cwd: args.cwd as string | undefined, env, ...stdinOf(args), ...sandboxOf(args), pid: child.pid as number });
    const out: Buffer[] = [];
    const err: Buffer[] = [];
    child.stdout.on("data", (chunk: Buffer) => out.push(chunk));
    child.stderr.on("data", (chunk: Buffer) => err.push(chunk));
    const done = new Promise<{ stdout: string; stderr: string; code: number }>((resolve) =>
      child.on("close", (code, signal) =>
        resolve({ stdout: Buffer.concat(out).toString("utf8"), stderr: Buffer.concat(err).toString("utf8"), code: signal ? -1 : (code ?? -1) }),
      ),
    );
    const settledRun = done.then(() => {});
    running.add(settledRun);
    void settledRun.then(() => running.delete(settledRun));
    return done;
  });

  bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
    const { child, program, list, env } = start(args);
    // Lines are cut here rather than with readline, so that every line is delivered before the
    // stream's end is seen, and the exit event strictly after both streams have ended.
    const readers = (["stdout", "stderr"] as const).map(
      (kind) =>
        new Promise<void>((resolve) => {
          let pending = "";
          const stream = child[kind];
          stream.setEncoding("utf8");
          stream.on("data", (chunk: string) => {
            pending += chunk;
            let end: number;
            while ((end = pending.indexOf("\n")) !== -1) {
              bridge.send(args.onEvent, { kind, line: pending.slice(0, end).replace(/\r+$/, "") });
              pending = pending.slice(end + 1);
            }
          });
          stream.on("end", () => {
            if (pending !== "") bridge.send(args.onEvent, { kind, line: pending.replace(/\r+$/, "") });
            resolve();
          });
        }),
    );
    const done = new Promise<void>((resolve) => {
      child.on("close", async (code, signal) => {
        await Promise.all(readers);
        bridge.send(args.onEvent, { kind: "exit", code: signal ? -1 : (code ?? -1) });
        resolve();
      });
    });
    running.add(done);
    void done.then(() => running.delete(done));
    started.push({ program, args: list, cwd: args.cwd as string | undefined, env, ...stdinOf(args), ...sandboxOf(args), pid: child.pid as number });
    return child.pid;
  });

  bridge.handle("sandbox_status", { available: true });

  bridge.handle("kill_process", (args: Record<string, unknown>) => {
    const pid = args.pid as number;
    if (started.some((child) => child.pid === pid)) {
      try {
        process.kill(-pid, "SIGTERM");
      } catch {
        // Already gone.
      }
    }
    return null;
  });

  return {
    started,
    settled: async () => {
      await Promise.all([...running]);
    },
  };
}
