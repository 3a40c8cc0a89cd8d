// Where a run in a product folder runs. Its scripts, sources, tests and the agent's settings there
// were written by an agent, and a background heal's agent was led by text that anyone using the
// live product can write: so the native side puts every run whose working folder lies in the
// projects folder into the sandbox, whoever asks (the build and tests, the preview, the publish's
// build, the agent itself, git). The page only narrows it, here:
//
// - a run the founder started keeps the sandbox's network (the internet, not this machine), and
//   where this machine can make no sandbox it runs without one, the founder told once;
// - a run nobody asked for (a background heal's) is `unattended`: the product's own code in it has
//   no network either, and where no sandbox can be made nothing of it runs (the heal holds).

import { create } from "zustand";

import { invoke } from "../shell/bridge";
import { failureText, type Sandbox } from "./process";

export type SandboxStatus = { available: true } | { available: false; reason: string };

export type ProductRunKind = "founder" | "unattended";

// What a run of the product's code adds to its options.
export interface ProductRunOptions {
  sandbox?: Sandbox;
}

// The product's own code in a run nobody asked for: no network, and no run at all without a
// sandbox.
export const unattendedCodeSandbox: Sandbox = { network: false, unattended: true };

// The agent of a run nobody asked for: it keeps the network it needs for its AI service.
export const unattendedAgentSandbox: Sandbox = { unattended: true };

// The Android packaging's runs in the product (the agent's that signs the bundle, keytool's that
// makes the upload key, jarsigner's that checks the bundle, the steps that keep the key's files
// private): the only ones that see the signing files, and the SDK and Java they need.
export const signingSandbox: Sandbox = { signing: true };

function readStatus(answer: unknown): SandboxStatus {
  if (answer && typeof answer === "object" && (answer as { available?: unknown }).available === true) return { available: true };
  const reason = answer && typeof answer === "object" ? (answer as { reason?: unknown }).reason : undefined;
  return { available: false, reason: typeof reason === "string" ? reason : "" };
}

let probe: Promise<SandboxStatus> | null = null;

// A yes is asked for once a session: whether bubblewrap is there and may make its namespaces does
// not change while the application runs. A probe that fails counts as no sandbox for the runs that
// asked, and the next run asks again: a probe ended at its limit on a busy machine must not send
// every later run of the session out of the sandbox.
export function sandboxStatus(): Promise<SandboxStatus> {
  if (probe) return probe;
  const asked = invoke<unknown>("sandbox_status").then(readStatus, (failure: unknown) => ({
    available: false as const,
    reason: failureText(failure),
  }));
  probe = asked;
  void asked.then((status) => {
    if (!status.available && probe === asked) probe = null;
  });
  return asked;
}

interface SandboxNoticeState {
  // The founder's runs go on without the sandbox and the founder has not dismissed the word yet.
  shown: boolean;
}

export const useSandboxNotice = create<SandboxNoticeState>()(() => ({ shown: false }));

let told = false;

function tellUnsandboxed(reason: string): void {
  if (told) return;
  told = true;
  console.warn("[nirab] the product's own code runs without the sandbox:", reason || "(no reason given)");
  useSandboxNotice.setState({ shown: true });
}

export function dismissSandboxNotice(): void {
  useSandboxNotice.setState({ shown: false });
}

// A founder's run narrows nothing but what it says of the network (git's calls say whether they
// must reach the code host); where no sandbox can be made the founder is told, once.
export async function founderRunOptions(network?: boolean): Promise<ProductRunOptions> {
  const status = await sandboxStatus();
  if (!status.available) tellUnsandboxed(status.reason);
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
  told = false;
  useSandboxNotice.setState({ shown: false });
}
