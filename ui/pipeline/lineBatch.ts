// The agent lines of one task turn, gathered for a single build-store update. A streamed run
// hands over hundreds of lines per turn, and every store update copies the whole state and wakes
// every subscriber; applied together, the lines cost one update, and the state afterwards is the
// one the lines would have left one by one.

import type { AgentActivity } from "../agent/runTypes";
import type { BuildLogEntry } from "../agent/streamEvents";

export interface LinePatch {
  buildActivityKey?: AgentActivity;
  planStep?: number;
  buildLog?: BuildLogEntry[];
}

export interface LineTarget {
  buildActivityKey: string | null;
  planStep: number;
  plan: readonly unknown[];
  buildLog: readonly BuildLogEntry[];
}

export class LineBatch {
  private activity: AgentActivity | null = null;
  private marker = 0;
  private entries: BuildLogEntry[] = [];
  private count = 0;

  constructor(private readonly logCap: number) {}

  get isEmpty(): boolean {
    return this.count === 0;
  }

  add(activity: AgentActivity | null, marker: number | null, entry: BuildLogEntry | null): void {
    this.count += 1;
    if (activity !== null) this.activity = activity;
    if (marker !== null && marker > this.marker) this.marker = marker;
    if (entry) {
      this.entries.push(entry);
      // Between two updates the list never holds much more than the log keeps.
      if (this.entries.length >= 2 * this.logCap) this.entries = this.entries.slice(-this.logCap);
    }
  }

  // The patch the gathered lines make on `state`, or null when they change nothing; the batch is
  // empty afterwards. The plan step only ever moves up, to at most the plan's length.
  take(state: LineTarget): LinePatch | null {
    if (this.count === 0) return null;
    const patch: LinePatch = {};
    if (this.activity !== null && this.activity !== state.buildActivityKey) patch.buildActivityKey = this.activity;
    const step = this.marker > 0 && state.plan.length > 0 ? Math.min(this.marker, state.plan.length) : 0;
    if (step > state.planStep) patch.planStep = step;
    const entries = this.entries;
    if (entries.length > 0) {
      const kept = Math.max(0, this.logCap - entries.length);
      const log = state.buildLog.slice(Math.max(0, state.buildLog.length - kept));
      for (let i = Math.max(0, entries.length - this.logCap); i < entries.length; i++) log.push(entries[i]);
      patch.buildLog = log;
    }
    this.activity = null;
    this.marker = 0;
    this.entries = [];
    this.count = 0;
    return patch.buildActivityKey !== undefined || patch.planStep !== undefined || patch.buildLog ? patch : null;
  }
}
