// Real child processes behind the shared fake bridge, for unit tests that must run the real
// program (npm on a fixture product): `exec_streamed` spawns it in a process group of its own and
// streams its lines, `kill_process` stops the group, as the native side does.

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import type { FakeBridge } from "../../shell/testing/fakeBridge";

export interface RealChildren {
  // Every started child: its program, arguments, working folder and the variables added.
  started: { program: string; args: string[]; cwd?: string; env?: Record<string, string>; pid: number }[];
  // Resolves when every started child has ended.
  settled(): Promise<void>;
}

export function serveRealChildren(bridge: FakeBridge): RealChildren {
  const started: RealChildren["started"] = [];
  const running = new Set<Promise<void>>();

  bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
    const program = args.program as string;
    const list = (args.args as string[]) ?? [];
    const env = (args.env as Record<string, string> | undefined) ?? undefined;
    const child = spawn(program, list, {
      cwd: (args.cwd as string | undefined) ?? undefined,
      env: { ...process.env, ...env },
      stdio: ["pipe", "pipe", "pipe"],
      detached: true,
    });
    child.on("error", () => {
      // A program that cannot be started has no pid; the call is refused below.
    });
    if (child.pid === undefined) throw `${program}: could not be started`;
    if (typeof args.stdin === "string") child.stdin.end(args.stdin);
    else child.stdin.end();
    const readers = (["stdout", "stderr"] as const).map(
      (kind) =>
        new Promise<void>((resolve) => {
          const lines = createInterface({ input: child[kind] });
          lines.on("line", (line) => bridge.send(args.onEvent, { kind, line: line.replace(/\r+$/, "") }));
          lines.on("close", resolve);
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
    started.push({ program, args: list, cwd: args.cwd as string | undefined, env, pid: child.pid });
    return child.pid;
  });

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
