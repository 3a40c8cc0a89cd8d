// A run of an outside tool (a browser, the Java tools) that must end: a streamed child whose whole
// process group is stopped when its time is up, so a hung browser and its helpers never outlive
// the step that started them.

import { execStreamed, killProcess, type StreamOptions } from "./process";

export interface TimedResult {
  code: number;
  stdout: string;
  stderr: string;
  // The time limit ended the run; its output is whatever came before.
  timedOut: boolean;
}

// Rejects only when the program cannot be started (with the native text); any exit is a result.
export async function runTimed(
  program: string,
  args: readonly string[],
  options: StreamOptions & { timeoutMs: number },
): Promise<TimedResult> {
  const { timeoutMs, ...streamOptions } = options;
  const out: string[] = [];
  const err: string[] = [];
  const handle = await execStreamed(program, args, (line, stream) => (stream === "stdout" ? out : err).push(line), streamOptions);
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    killProcess(handle.pid).catch(() => {
      // Already gone.
    });
  }, timeoutMs);
  try {
    const code = await handle.done;
    return { code, stdout: out.join("\n"), stderr: err.join("\n"), timedOut };
  } finally {
    clearTimeout(timer);
  }
}
