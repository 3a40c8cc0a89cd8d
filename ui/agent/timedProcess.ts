// A run of an outside tool (git, zip, a browser, the Java tools) that must end: it goes through
// the streamed runner, whose children the native side registers, so that at the time limit the
// whole process group is stopped and a hung tool never outlives the step that started it. The
// output is gathered line by line and handed back whole once the child has exited.

import { execStreamed, killProcess, type StreamOptions } from "./process";

export interface TimedResult {
  stdout: string;
  stderr: string;
  // -1 when a signal ended the child (the time limit among them).
  code: number;
  timedOut: boolean;
}

export interface TimedOptions extends StreamOptions {
  timeoutMs: number;
}

export async function runTimed(program: string, args: readonly string[], options: TimedOptions): Promise<TimedResult> {
  const { timeoutMs, ...stream } = options;
  const out: string[] = [];
  const err: string[] = [];
  const handle = await execStreamed(program, args, (line, kind) => (kind === "stdout" ? out : err).push(line), stream);
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    void killProcess(handle.pid).catch(() => {});
  }, timeoutMs);
  try {
    const code = await handle.done;
    return { stdout: out.join("\n"), stderr: err.join("\n"), code, timedOut };
  } finally {
    clearTimeout(timer);
  }
}

// The same run, failing unless the child exited with 0 (a time limit always fails).
export async function runTimedOk(program: string, args: readonly string[], options: TimedOptions): Promise<TimedResult> {
  const result = await runTimed(program, args, options);
  if (result.timedOut) throw new Error(`${program} ${args[0] ?? ""} timed out`);
  if (result.code !== 0) throw new Error(`${program} exited ${result.code}: ${(result.stderr || result.stdout).slice(0, 500)}`);
  return result;
}
