// Tells the founder through a desktop notification when a long step has ended while the window
// was in the background: a build that finished, failed or waits for approval, a publish that went
// live or failed.

import { useEffect } from "react";

import { i18n } from "../../i18n";
import { showOsNotification } from "../notifications";
import { isWindowFocused } from "../services";

export type NotifyKind = "ready" | "held" | "failed" | "needs-approval" | "published" | "publish-failed";

// The build statuses during which the agent or the pipeline is at work.
const runningStatuses = new Set(["checking", "spec", "building", "testing", "healing", "reviewing"]);

// A run that ended with a change held for the founder is not a product that is ready, nor is a
// background heal that failed and left the product as it was.
export function buildNotifyKind(previous: string, next: string, held = false, healFailed = false): NotifyKind | null {
  if (previous === next || !runningStatuses.has(previous)) return null;
  if (next === "done") return healFailed ? "failed" : held ? "held" : "ready";
  if (next === "error") return "failed";
  if (next === "review-spec") return "needs-approval";
  return null;
}

export function publishNotifyKind(previous: string, next: string): NotifyKind | null {
  if (previous === next || (previous !== "building" && previous !== "uploading")) return null;
  if (next === "done") return "published";
  if (next === "error") return "publish-failed";
  return null;
}

// What the hook watches in the build store.
export interface StatusSnapshot {
  status: string;
  deployStatus: string;
  deployUrl: string | null | undefined;
  // A heal's change waits for the founder (the build store's `runnableHold`).
  runnableHold?: unknown;
  // A background heal's own failure (the build store's `selfHealResult.error`).
  selfHealResult?: { error?: string } | null;
}

export interface StatusSource {
  getState(): StatusSnapshot;
  subscribe(listener: (state: StatusSnapshot) => void): () => void;
}

// The host name alone: a port means nothing to the founder.
function hostOf(address: string | null | undefined): string | null {
  if (!address) return null;
  try {
    return new URL(address).hostname || null;
  } catch {
    return null;
  }
}

export async function notifyStatus(kind: NotifyKind, deployUrl: string | null | undefined): Promise<void> {
  try {
    if (await isWindowFocused()) return;
  } catch {
    // The focus cannot be asked: tell the founder anyway.
  }
  const host = kind === "published" ? hostOf(deployUrl) : null;
  const body = host ? i18n.t("notify.publishedAt", { host }) : i18n.t(`notify.${kind}.body`);
  await showOsNotification(i18n.t(`notify.${kind}.title`), body);
}

// Watches every change of the source, so a transition is seen even when several happen between
// two renders.
export function watchStatusNotifications(source: StatusSource): () => void {
  let { status, deployStatus } = source.getState();
  return source.subscribe((state) => {
    if (state.status !== status) {
      const kind = buildNotifyKind(status, state.status, !!state.runnableHold, state.selfHealResult?.error !== undefined);
      status = state.status;
      if (kind) void notifyStatus(kind, state.deployUrl);
    }
    if (state.deployStatus !== deployStatus) {
      const kind = publishNotifyKind(deployStatus, state.deployStatus);
      deployStatus = state.deployStatus;
      if (kind) void notifyStatus(kind, state.deployUrl);
    }
  });
}

export function useStatusNotifications(source: StatusSource | null): void {
  useEffect(() => (source ? watchStatusNotifications(source) : undefined), [source]);
}
