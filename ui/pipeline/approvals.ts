// A spec waiting for the founder's approval is also posted to the service as a decision, so that
// it can be approved or rejected away from the desk (from the phone). The desktop polls it while
// the spec waits. The service being unreachable never blocks the desktop flow: posting and
// updates are fire-and-forget, and a failing query counts as "unknown" and keeps the poll going.

import { useAuthStore } from "../account/authStore";
import { serviceCall } from "../account/serviceCall";

export type DecisionStatus = "pending" | "approved" | "rejected" | "cancelled" | "unknown";

export const decisionPollMs = 3000;
// One status query never holds the poll longer than this: the next one asks again.
export const decisionQueryTimeoutMs = 10_000;

const knownStatuses = new Set(["pending", "approved", "rejected", "cancelled"]);

export interface Decision {
  clientId: string;
  idea: string;
  spec: string;
}

function token(): string | null {
  const value = useAuthStore.getState().nirabToken;
  return typeof value === "string" && value !== "" ? value : null;
}

function decisionPath(id: string): string {
  return `decisions/${encodeURIComponent(id)}`;
}

export async function createDecision(decision: Decision): Promise<void> {
  const key = token();
  if (!key) return;
  try {
    await serviceCall("decisions", {
      method: "POST",
      token: key,
      json: { clientId: decision.clientId, kind: "spec_approval", idea: decision.idea, spec: decision.spec },
    });
  } catch {
    // The spec can still be approved on the desktop.
  }
}

export async function fetchDecisionStatus(id: string): Promise<DecisionStatus> {
  const key = token();
  if (!key) return "unknown";
  try {
    const reply = await serviceCall(decisionPath(id), { token: key, timeoutMs: decisionQueryTimeoutMs });
    if (reply.status < 200 || reply.status > 299) return "unknown";
    const status = ((await reply.json()) as { status?: unknown } | null)?.status;
    return typeof status === "string" && knownStatuses.has(status) ? (status as DecisionStatus) : "unknown";
  } catch {
    return "unknown";
  }
}

export async function setDecisionStatus(id: string, status: Exclude<DecisionStatus, "unknown" | "pending">): Promise<void> {
  const key = token();
  if (!key) return;
  try {
    await serviceCall(decisionPath(id), { method: "PATCH", token: key, json: { status } });
  } catch {
    // Fire and forget.
  }
}

export interface DecisionHandlers {
  onApproved(): void;
  onRejected(): void;
}

// At most one decision is polled; an answer for an id no longer polled is dropped.
let polled: string | null = null;
let timer: ReturnType<typeof setInterval> | null = null;

export function pollDecision(id: string, handlers: DecisionHandlers): void {
  stopDecisionPoll();
  polled = id;
  let asking = false;
  timer = setInterval(() => {
    if (polled !== id || asking) return;
    asking = true;
    void fetchDecisionStatus(id).then((status) => {
      asking = false;
      if (polled !== id) return;
      if (status === "approved") {
        stopDecisionPoll();
        handlers.onApproved();
      } else if (status === "rejected") {
        stopDecisionPoll();
        handlers.onRejected();
      } else if (status === "cancelled") {
        stopDecisionPoll();
      }
    });
  }, decisionPollMs);
}

export function stopDecisionPoll(): void {
  if (timer !== null) clearInterval(timer);
  timer = null;
  polled = null;
}

export function polledDecision(): string | null {
  return polled;
}
