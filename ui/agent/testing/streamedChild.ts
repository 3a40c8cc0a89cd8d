// A streamed child for unit tests over the shared fake bridge: it prints the given lines after
// the command has answered, as the native side does, and then exits with `code`.

import type { FakeBridge } from "../../shell/testing/fakeBridge";

export function streamedChild(
  bridge: FakeBridge,
  lines: { stdout?: string; stderr?: string }[],
  code = 0,
  pid = 4242,
): (args: Record<string, unknown>) => number {
  return (args) => {
    setTimeout(() => {
      for (const line of lines) {
        if (line.stdout !== undefined) bridge.send(args.onEvent, { kind: "stdout", line: line.stdout });
        if (line.stderr !== undefined) bridge.send(args.onEvent, { kind: "stderr", line: line.stderr });
      }
      bridge.send(args.onEvent, { kind: "exit", code });
    }, 0);
    return pid;
  };
}

// The named arguments of every call of `cmd`, in order.
export function argsOf(bridge: FakeBridge, cmd: string): Record<string, unknown>[] {
  return bridge.callsOf(cmd).map((call) => call.args);
}
