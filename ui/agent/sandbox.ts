// Where a run in a product folder runs. Its scripts, sources, tests and the agent's settings there
// were written by an agent, and a background heal's agent was led by text that anyone using the
// live product can write: so the native side puts every run whose working folder lies in the
// projects folder into the sandbox, whoever asks (the build and tests, the preview, the publish's
// build, the agent itself, git). The page only narrows it, here:
//
// - a run the founder started keeps the sandbox's network (the internet, not this machine), and
//   where this machine can make no sandbox it runs without one, the founder told (the notice shows
//   the latest answer, asked as the workspace opens, before any run);
// - a run nobody asked for (a background heal's) is `unattended`: the product's own code in it has
//   no network either, and where no sandbox can be made nothing of it runs (the heal holds).

import { create } from "zustand";

import { invoke } from "../shell/bridge";
import { failureText, type Sandbox } from "./process";

// Why no sandbox can be made: bubblewrap cannot be found or started, or the system refuses it the
// user namespaces it needs.
export type SandboxRefusal = "missing" | "refused";

// A program found on this machine's PATH (node, npm, the agent) that cannot be started inside the
// sandbox, so the runs that need it fail there.
export interface HiddenProgram {
  program: string;
  path: string;
  reason: string;
}

// The proxy the application was started with, on this machine's own loopback: the sandbox's
// network cannot reach it, so the runs with network get nowhere through it.
export interface LoopbackProxy {
  variable: string;
  address: string;
}

// `unchecked`: the sandbox of the programs' check could not be made (the native runner's text, with
// bwrap's line), so whether they start inside is not known: no program is named hidden for it.
export type SandboxStatus =
  | { available: true; hidden?: HiddenProgram[]; unchecked?: string; loopbackProxy?: LoopbackProxy }
  | { available: false; kind: SandboxRefusal; reason: string };

export type ProductRunKind = "founder" | "unattended";

// What a run of the product's code adds to its options.
export interface ProductRunOptions {
  sandbox?: Sandbox;
}

// The product's own code in a run nobody asked for: no network, and no run at all without a
// sandbox.
export const unattendedCodeSandbox: Sandbox = { network: false, unattended: true };

// The agent of a run nobody asked for. Its AI requests go through the application's relay, so it
// gets no network beside it (`agentSandbox`); only with the agent's own login does it keep one.
export const unattendedAgentSandbox: Sandbox = { unattended: true };

// The Android packaging's builds (the agent's of the test package and of the bundle) and the check
// of a bundle's signature: the SDK and Java they need, the signing files covered as in every run.
export const androidBuildSandbox: Sandbox = { android: true };
export const signatureCheckSandbox: Sandbox = { android: true, network: false };

// The application's own steps on the upload key (keytool making it, jarsigner signing a copy of
// the bundle, the steps that keep the key's files private): no network, and of the product only
// its signing folder. No program of the product runs there.
export const signingSandbox: Sandbox = { signing: true };

const textOf = (value: unknown): string => (typeof value === "string" ? value : "");

function readHidden(value: unknown): HiddenProgram[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry: unknown) => {
    if (!entry || typeof entry !== "object") return [];
    const { program, path, reason } = entry as Record<string, unknown>;
    return typeof program === "string" && program ? [{ program, path: textOf(path), reason: textOf(reason) }] : [];
  });
}

// Anything but a plain yes or a refusal the system gave reads as bubblewrap missing: the founder
// is then told what to install, and the check can be asked again.
export function readStatus(answer: unknown): SandboxStatus {
  const fields = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  if (fields.available === true) {
    const hidden = readHidden(fields.hidden);
    const proxy = fields.loopbackProxy && typeof fields.loopbackProxy === "object" ? (fields.loopbackProxy as Record<string, unknown>) : null;
    const loopbackProxy = proxy && typeof proxy.variable === "string" && proxy.variable ? { variable: proxy.variable, address: textOf(proxy.address) } : null;
    const unchecked = textOf(fields.unchecked);
    return { available: true, ...(hidden.length > 0 ? { hidden } : {}), ...(unchecked ? { unchecked } : {}), ...(loopbackProxy ? { loopbackProxy } : {}) };
  }
  return { available: false, kind: fields.kind === "refused" ? "refused" : "missing", reason: textOf(fields.reason) };
}

// A yes the session may keep: one that names no program the sandbox cannot start and no proxy it
// cannot reach (those the founder can mend, and then asks again), and whose check could be made
// (the next run asks again).
const cleanYes = (status: SandboxStatus) => status.available && !status.hidden && !status.unchecked && !status.loopbackProxy;

let probe: Promise<SandboxStatus> | null = null;

function ask(): Promise<SandboxStatus> {
  const asked = invoke<unknown>("sandbox_status").then(readStatus, (failure: unknown) => ({
    available: false as const,
    kind: "missing" as const,
    reason: failureText(failure),
  }));
  probe = asked;
  void asked.then((status) => {
    if (probe !== asked) return;
    if (!cleanYes(status)) probe = null;
    noteSandboxAnswer(status);
  });
  return asked;
}

// A yes is asked for once a session: whether bubblewrap is there and may make its namespaces does
// not change while the application runs. A probe that fails counts as no sandbox for the runs that
// asked, and the next run asks again: a probe ended at its limit on a busy machine must not send
// every later run of the session out of the sandbox.
export function sandboxStatus(): Promise<SandboxStatus> {
  return probe ?? ask();
}

// The founder's "Check again": asked afresh, whatever the last answer was.
export function checkSandboxAgain(): Promise<SandboxStatus> {
  return ask();
}

// What the founder is told is the latest answer, not the first: a yes hides the word, a later no
// shows it again. A dismissed word stays away only while the answer stays the same.
interface SandboxNoticeState {
  latest: SandboxStatus | null;
  // The answer the founder dismissed (`noticeKey`), until a different one comes.
  dismissed: string | null;
  // A "Check again" is waiting for its answer.
  checking: boolean;
  // The founder's checks that found the same answer again.
  checks: number;
}

export const useSandboxNotice = create<SandboxNoticeState>()(() => ({ latest: null, dismissed: null, checking: false, checks: 0 }));

// The answer as the founder would tell it apart; null: nothing to tell.
export function noticeKey(status: SandboxStatus | null): string | null {
  if (!status) return null;
  if (!status.available) return status.kind;
  const parts = [
    ...(status.hidden ? [`hidden:${status.hidden.map((entry) => entry.program).sort().join(",")}`] : []),
    ...(status.unchecked ? ["unchecked"] : []),
    ...(status.loopbackProxy ? [`proxy:${status.loopbackProxy.variable}=${status.loopbackProxy.address}`] : []),
  ];
  return parts.length > 0 ? parts.join(" ") : null;
}

export function noticeShown(state: Pick<SandboxNoticeState, "latest" | "dismissed">): boolean {
  const key = noticeKey(state.latest);
  return key !== null && key !== state.dismissed;
}

function noteSandboxAnswer(status: SandboxStatus): void {
  const key = noticeKey(status);
  const { latest, dismissed } = useSandboxNotice.getState();
  const changed = key !== noticeKey(latest);
  if (changed && key !== null && key !== dismissed) {
    console.warn("[nirab] runs in the product folder cannot all be sandboxed:", status.available ? (status.unchecked ?? JSON.stringify(status.hidden ?? status.loopbackProxy)) : status.reason || "(no reason given)");
  }
  useSandboxNotice.setState((state) => ({ latest: status, dismissed: key === null ? null : dismissed, checks: changed ? 0 : state.checks }));
}

export function dismissSandboxNotice(): void {
  useSandboxNotice.setState((state) => ({ dismissed: noticeKey(state.latest) }));
}

export async function checkSandboxFromNotice(): Promise<void> {
  if (useSandboxNotice.getState().checking) return;
  useSandboxNotice.setState({ checking: true });
  const before = noticeKey(useSandboxNotice.getState().latest);
  try {
    const key = noticeKey(await checkSandboxAgain());
    if (key !== null && key === before) useSandboxNotice.setState((state) => ({ checks: state.checks + 1 }));
  } finally {
    useSandboxNotice.setState({ checking: false });
  }
}

// A founder's run narrows nothing but what it says of the network (git's calls say whether they
// must reach the code host); where no sandbox can be made it runs without one, the founder told
// by the notice that every answer updates.
export async function founderRunOptions(network?: boolean): Promise<ProductRunOptions> {
  await sandboxStatus();
  return network === undefined ? {} : { sandbox: { network } };
}

// Null: the run must not start.
export async function unattendedRunOptions(): Promise<Required<ProductRunOptions> | null> {
  const status = await sandboxStatus();
  return status.available ? { sandbox: unattendedCodeSandbox } : null;
}

export function productRunOptions(kind: ProductRunKind): Promise<ProductRunOptions | null> {
  return kind === "unattended" ? unattendedRunOptions() : founderRunOptions();
}

// The port of this machine's loopback that reaches `port` of the live streamed run `pid`: the run's
// own network is forwarded there (the same port for a run on this machine's network).
export function forwardedPort(pid: number, port: number): Promise<number> {
  return invoke<number>("sandbox_forward_port", { pid, port });
}

export function forgetSandboxForTests(): void {
  probe = null;
  useSandboxNotice.setState({ latest: null, dismissed: null, checking: false, checks: 0 });
}
