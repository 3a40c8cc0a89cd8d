// A run of an outside program that must end: it goes through the streamed runner, whose children
// the native side registers in process groups of their own, so that at the time limit, or when
// the caller's signal says stop, the whole group is stopped and a hung program never outlives the
// step that started it. `runLimited` hands each line to the caller as it comes; `runTimed`
// gathers the output and hands it back whole once the child has exited.

import { execStreamed, killProcess, type LineCallback, type StreamOptions } from "./process";
import { cutText } from "../shell/text";

export interface LimitedOptions extends StreamOptions {
  timeoutMs: number;
  // Aborting it stops the run's process group, as the time limit does.
  signal?: AbortSignal;
  // The child's process id, as soon as it runs.
  onPid?: (pid: number) => void;
}

export interface LimitedExit {
  // -1 when a signal ended the child (the time limit and a stop among them).
  code: number;
  timedOut: boolean;
  // The caller's signal ended the run (or was already aborted when it started).
  stopped: boolean;
}

export async function runLimited(
  program: string,
  args: readonly string[],
  onLine: LineCallback,
  options: LimitedOptions,
): Promise<LimitedExit> {
  const { timeoutMs, signal, onPid, ...stream } = options;
  if (signal?.aborted) return { code: -1, timedOut: false, stopped: true };
  const handle = await execStreamed(program, args, onLine, stream);
  onPid?.(handle.pid);
  let timedOut = false;
  let stopped = false;
  const stop = () => void killProcess(handle.pid).catch(() => {});
  const timer = setTimeout(() => {
    timedOut = true;
    stop();
  }, timeoutMs);
  const onAbort = () => {
    if (timedOut) return;
    stopped = true;
    stop();
  };
  // A stop asked for while the child was being started takes effect as soon as it runs.
  if (signal?.aborted) onAbort();
  else signal?.addEventListener("abort", onAbort, { once: true });
  try {
    const code = await handle.done;
    return { code, timedOut, stopped };
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
}

export interface TimedResult {
  stdout: string;
  stderr: string;
  code: number;
  timedOut: boolean;
  // Always given by `runTimed`; stand-ins of a run may leave it out.
  stopped?: boolean;
}

export type TimedOptions = Omit<LimitedOptions, "onPid">;

export async function runTimed(program: string, args: readonly string[], options: TimedOptions): Promise<TimedResult> {
  const out: string[] = [];
  const err: string[] = [];
  const exit = await runLimited(program, args, (line, kind) => (kind === "stdout" ? out : err).push(line), options);
  return { stdout: out.join("\n"), stderr: err.join("\n"), ...exit };
}

// The same run, failing unless the child exited with 0 (a time limit or a stop always fails).
export async function runTimedOk(program: string, args: readonly string[], options: TimedOptions): Promise<TimedResult> {
  const result = await runTimed(program, args, options);
  if (result.timedOut) throw new Error(`${program} ${args[0] ?? ""} timed out`);
  if (result.stopped) throw new Error(`${program} ${args[0] ?? ""} was stopped`);
  if (result.code !== 0) throw new Error(`${program} exited ${result.code}: ${cutText(result.stderr || result.stdout, 500)}`);
  return result;
}
