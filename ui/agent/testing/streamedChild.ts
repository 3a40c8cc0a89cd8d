// A streamed child for unit tests over the shared fake bridge: it prints the given lines after
// the command has answered, as the native side does, and then exits with `code`.

import { activeFakeBridge, type FakeBridge } from "../../shell/testing/fakeBridge";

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

export interface OneShotAnswer {
  stdout: string;
  stderr: string;
  code: number;
}

function linesOf(text: string): string[] {
  if (text === "") return [];
  const lines = text.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

// A program that answers the way a one-shot run would, served as the streamed child that the
// runs with a time limit start: both outputs cut into lines, then the exit. A handler that
// throws is the native command's failure (a program that cannot start, a guard refusal).
export function answeringChild(
  bridge: FakeBridge,
  answer: (args: Record<string, unknown>) => OneShotAnswer,
  pid = 4242,
): (args: Record<string, unknown>) => number {
  return (args) => {
    const { stdout, stderr, code } = answer(args);
    // Within the same task, like a one-shot answer: views that only settle promises see it.
    queueMicrotask(() => {
      for (const line of linesOf(stdout)) bridge.send(args.onEvent, { kind: "stdout", line });
      for (const line of linesOf(stderr)) bridge.send(args.onEvent, { kind: "stderr", line });
      bridge.send(args.onEvent, { kind: "exit", code });
    });
    return pid;
  };
}

// The same, on the fake bridge installed when the program is started, with a fixed answer or one
// made from the call's arguments.
export function answering(answer: OneShotAnswer | ((args: Record<string, unknown>) => OneShotAnswer)) {
  return (args: Record<string, unknown>): number =>
    answeringChild(activeFakeBridge(), typeof answer === "function" ? answer : () => answer)(args);
}
