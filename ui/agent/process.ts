// The four wrappers through which the interface starts and stops child processes. Nothing else in
// the interface calls exec, exec_streamed, kill_process or nirab_projects_base.

import { createChannel, invoke } from "../shell/bridge";
import { cutText } from "../shell/text";

// Everything a one-shot child wrote, decoded as UTF-8 by the native side; `code` is -1 when the
// child was ended by a signal.
export interface ProcessResult {
  stdout: string;
  stderr: string;
  code: number;
}

export type ProcessStream = "stdout" | "stderr";

export type ProcessEvent = { kind: ProcessStream; line: string } | { kind: "exit"; code: number };

export interface StreamHandle {
  pid: number;
  // Resolves with the exit code once the exit event arrives; it is always the last event.
  done: Promise<number>;
}

// Every run whose working folder lies in the projects folder runs in bubblewrap: the native side
// decides that, whatever is asked here. There the run's folder is the only writable place besides
// its own cache, the home folder's contents and this machine's sockets are hidden, it reaches the
// internet but not this machine, and nothing it starts outlives the run. A run can only narrow
// that, each member false when absent but `network`:
export interface Sandbox {
  // false: no network at all.
  network?: boolean;
  // Nobody watches the run: where no sandbox can be made it is refused instead of running outside.
  unattended?: boolean;
  // The Android packaging's builds see the SDK and Java.
  android?: boolean;
  // The application's own steps on the upload key: no network, Java, and of the product only its
  // signing folder.
  signing?: boolean;
  // With `signing`: in place of the signing folder, read-only, the folder of this name that was
  // moved aside from it and waits for the founder's word.
  signingAside?: string;
  // The agent run of a founder who uses the agent's own login sees that login.
  agentLogin?: boolean;
  // Unix sockets allowed, only with `network` false: a converter whose start needs one.
  unixSockets?: boolean;
  // The agent run whose AI requests the application relays with the key it keeps: the service
  // token or the founder's own key. The run holds only the relay's address and a key of its own.
  aiRelay?: "service" | "key";
  // Only with `network` false: the run's loopback port of this number leads to the same port of
  // this machine's loopback, and no other port of this machine is reached.
  forwardPort?: number;
}

const sandboxMembers = ["network", "unattended", "android", "signing", "signingAside", "agentLogin", "unixSockets", "aiRelay", "forwardPort"] as const;

export interface ExecOptions {
  cwd?: string;
  env?: Record<string, string>;
  stdin?: string;
  allowNonZero?: boolean;
  // What the run narrows of its sandbox; meaningless (and refused) without `cwd`.
  sandbox?: Sandbox;
}

export type StreamOptions = Omit<ExecOptions, "allowNonZero">;

export type LineCallback = (line: string, stream: ProcessStream) => void;

// Absent options are left out, so the native side reads them as null (inherit the working folder
// and standard input, add no variables, the sandbox as it is).
function commandArgs(program: string, args: readonly string[], options: StreamOptions) {
  const named: Record<string, unknown> = { program, args: [...args] };
  if (options.cwd !== undefined) named.cwd = options.cwd;
  if (options.env !== undefined) named.env = options.env;
  if (options.stdin !== undefined) named.stdin = options.stdin;
  if (options.sandbox !== undefined) {
    const narrowed: Sandbox = {};
    for (const member of sandboxMembers)
      if (options.sandbox[member] !== undefined) Object.assign(narrowed, { [member]: options.sandbox[member] });
    named.sandbox = narrowed;
  }
  return named;
}

export const nonZeroDetailLength = 500;

// One-shot run. A non-zero exit fails unless the caller accepts it; a native failure (spawn error,
// "Güvenlik: " refusal) rejects with the native text itself.
export async function execProgram(
  program: string,
  args: readonly string[],
  options: ExecOptions = {},
): Promise<ProcessResult> {
  const result = await invoke<ProcessResult>("exec", commandArgs(program, args, options));
  if (result.code !== 0 && options.allowNonZero !== true) {
    const detail = cutText(result.stderr !== "" ? result.stderr : result.stdout, nonZeroDetailLength);
    throw new Error(`exec ${program} exited ${result.code}: ${detail}`);
  }
  return result;
}

// Streamed run. The channel's handler is attached before the command is sent, so no line is lost;
// when the command fails, `done` never settles and the call rejects with the native text.
export async function execStreamed(
  program: string,
  args: readonly string[],
  onLine: LineCallback,
  options: StreamOptions = {},
): Promise<StreamHandle> {
  let resolveDone!: (code: number) => void;
  const done = new Promise<number>((resolve) => (resolveDone = resolve));
  let channel;
  try {
    channel = createChannel<ProcessEvent>((event) => {
      if (event.kind === "exit") resolveDone(event.code);
      else onLine(event.line, event.kind);
    });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  const pid = await invoke<number>("exec_streamed", { ...commandArgs(program, args, options), onEvent: channel });
  return { pid, done };
}

// Stops the process group of a streamed child. An id the native side did not register (ended,
// never started, or a one-shot child) is accepted and nothing happens.
export async function killProcess(pid: number): Promise<void> {
  await invoke<null>("kill_process", { pid });
}

// The absolute path of the projects folder; the native side creates it when missing.
export function getProjectsBase(): Promise<string> {
  return invoke<string>("nirab_projects_base");
}

// Callers meet two failure forms: an Error (non-zero exit) and a plain text (native failure).
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (failure && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string")
    return (failure as { message: string }).message;
  return failure == null ? "" : String(failure);
}
