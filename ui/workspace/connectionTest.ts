// "Test connection" on the error view. Only the newest test may speak: a test started before the
// error changed, or before another test, finishes into nothing.

import type { ProbeResult } from "../account/probe";

export type ConnectionTestState = null | "checking" | ProbeResult;

export function createConnectionTester(test: () => Promise<ProbeResult>, onState: (state: ConnectionTestState) => void) {
  let sequence = 0;
  return {
    async run(): Promise<void> {
      const mine = ++sequence;
      onState("checking");
      let result: ProbeResult;
      try {
        result = await test();
      } catch {
        result = { ok: false, reason: "blocked" };
      }
      if (mine === sequence) onState(result);
    },
    // The store's error changed: whatever was tested no longer describes it.
    invalidate(): void {
      sequence += 1;
      onState(null);
    },
  };
}
