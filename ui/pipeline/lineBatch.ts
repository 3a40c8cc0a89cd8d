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
  // The last activity of the gathered lines other than the agent's text ("plan").
  private toolActivity: AgentActivity | null = null;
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
    if (activity !== null && activity !== "plan") this.toolActivity = activity;
    if (marker !== null && marker > this.marker) this.marker = marker;
    if (entry) {
      this.entries.push(entry);
      // Between two updates the list never holds much more than the log keeps.
      if (this.entries.length >= 2 * this.logCap) this.entries = this.entries.slice(-this.logCap);
    }
  }

  // The patch the gathered lines make on `state`, or null when they change nothing; the batch is
  // empty afterwards. The plan step only ever moves up, to at most the plan's length. While a step
  // of the plan is under way, the agent's text between its tools is part of that step: the
  // activity stays what the step was doing, and never reads as planning beside a plan already made.
  take(state: LineTarget): LinePatch | null {
    if (this.count === 0) return null;
    const patch: LinePatch = {};
    const step = this.marker > 0 && state.plan.length > 0 ? Math.min(this.marker, state.plan.length) : 0;
    const current = Math.max(step, state.planStep);
    const stepUnderWay = current >= 1 && current <= state.plan.length;
    const activity = stepUnderWay && this.activity === "plan" ? this.toolActivity : this.activity;
    if (activity !== null && activity !== state.buildActivityKey) patch.buildActivityKey = activity;
    if (step > state.planStep) patch.planStep = step;
    const entries = this.entries;
    if (entries.length > 0) {
      const kept = Math.max(0, this.logCap - entries.length);
      const log = state.buildLog.slice(Math.max(0, state.buildLog.length - kept));
      for (let i = Math.max(0, entries.length - this.logCap); i < entries.length; i++) log.push(entries[i]);
      patch.buildLog = log;
    }
    this.activity = null;
    this.toolActivity = null;
    this.marker = 0;
    this.entries = [];
    this.count = 0;
    return patch.buildActivityKey !== undefined || patch.planStep !== undefined || patch.buildLog ? patch : null;
  }
}
