// Where the product's own code runs. Its scripts, sources and tests were written by an agent, and a
// background heal's agent was led by text that anyone using the live product can write: every run
// of them on this machine (the install and the development server of the preview, the build and
// the tests after an agent wrote, the publish's build) asks here how it is started, so that one
// rule keeps each of them from the rest of the machine.
//
// A run the founder started keeps the network (packages come from the registry, a development
// server talks to the product's backend) and runs unsandboxed where the sandbox cannot be made, the
// founder told once. A run nobody asked for (the background heal's) has no network, and where the
// sandbox cannot be made it does not run at all.

import { create } from "zustand";

import { invoke } from "../shell/bridge";
import { failureText, type Sandbox } from "./process";

export type SandboxStatus = { available: true } | { available: false; reason: string };

export type ProductRunKind = "founder" | "unattended";

// What a run of the product's code adds to its options; absent `sandbox`, it runs unsandboxed.
export interface ProductRunOptions {
  sandbox?: Sandbox;
}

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

// `network` false for a run the founder started that needs none (git's local calls).
export async function founderRunOptions(network = true): Promise<ProductRunOptions> {
  const status = await sandboxStatus();
  if (status.available) return { sandbox: { network } };
  tellUnsandboxed(status.reason);
  return {};
}

// Null: the run must not start.
export async function unattendedRunOptions(): Promise<Required<ProductRunOptions> | null> {
  const status = await sandboxStatus();
  return status.available ? { sandbox: { network: false } } : null;
}

export function productRunOptions(kind: ProductRunKind): Promise<ProductRunOptions | null> {
  return kind === "unattended" ? unattendedRunOptions() : founderRunOptions();
}

export function forgetSandboxForTests(): void {
  probe = null;
  told = false;
  useSandboxNotice.setState({ shown: false });
}
