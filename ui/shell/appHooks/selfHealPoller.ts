// When the current product is healed from its production errors in the background: 20 s after
// the interface comes up, every 10 minutes, and 4 s after switching to another finished product.
// What one look does (metrics, plan, cool-down, heal) belongs to the self-heal code, which hands
// it in as `look`; this module owns only the timing and the one-look-at-a-time rule.

import { useEffect } from "react";

export const healFirstDelayMs = 20_000;
export const healPollIntervalMs = 600_000;
export const healAfterSwitchDelayMs = 4_000;

export interface HealWatchState {
  status: string;
  currentProjectId: string | null | undefined;
}

export interface HealTimers {
  firstMs: number;
  intervalMs: number;
  afterSwitchMs: number;
}

export const healTimers: HealTimers = {
  firstMs: healFirstDelayMs,
  intervalMs: healPollIntervalMs,
  afterSwitchMs: healAfterSwitchDelayMs,
};

export interface SelfHealSource {
  getState(): HealWatchState;
  // The test build may shorten the looks' timing; every other build uses `healTimers`.
  timers?: HealTimers;
  // The build store's changes, with the state before each.
  subscribe(listener: (state: HealWatchState, previous: HealWatchState) => void): () => void;
  // One look. `isTornDown` turns true once the poller has stopped: a look still waiting on the
  // network must then change nothing.
  look(isTornDown: () => boolean): Promise<void>;
}

export function watchSelfHeal(source: SelfHealSource): () => void {
  let tornDown = false;
  let looking = false;
  let delayed: ReturnType<typeof setTimeout> | null = null;
  const isTornDown = () => tornDown;

  const lookOnce = async () => {
    if (tornDown || looking) return;
    looking = true;
    try {
      await source.look(isTornDown);
    } catch (error) {
      console.error("[nirab] self-heal look failed:", error);
    } finally {
      looking = false;
    }
  };
  // The first look and the after-switch look share one pending timer.
  const lookLater = (ms: number) => {
    if (delayed) clearTimeout(delayed);
    delayed = setTimeout(() => {
      delayed = null;
      void lookOnce();
    }, ms);
  };

  const timers = source.timers ?? healTimers;
  lookLater(timers.firstMs);
  const interval = setInterval(() => void lookOnce(), timers.intervalMs);
  const unsubscribe = source.subscribe((state, previous) => {
    if (state.status === "done" && state.currentProjectId && state.currentProjectId !== previous.currentProjectId) {
      lookLater(timers.afterSwitchMs);
    }
  });
  return () => {
    tornDown = true;
    if (delayed) clearTimeout(delayed);
    clearInterval(interval);
    unsubscribe();
  };
}

export function useSelfHealPoller(source: SelfHealSource | null): void {
  useEffect(() => (source ? watchSelfHeal(source) : undefined), [source]);
}
