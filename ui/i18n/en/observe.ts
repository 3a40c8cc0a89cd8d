// Texts of the product-health panel, English. Same keys as tr/observe.ts.

import type { SameShape } from "../types";
import type tr from "../tr/observe";

export default {
  observe: {
    title: "Product health",
    refresh: "Refresh",
    loading: "Loading…",
    error: "Couldn't load your product's status right now — check back shortly.",
    users: "Users",
    new7d: "New this week",
    mrr: "Monthly revenue (MRR)",
    activeSubs: "Active subscribers",
    churn: "Monthly churn",
    records: "Records",
    errors: "Problem flows (last 7 days)",
    noErrors: "No errors in the last 7 days",
    flowGeneral: "(general)",
    health: {
      up: "Your app is up and running",
      down: "Your app is unreachable right now",
    },
    heal: {
      askBody: 'There seems to be a broader issue in the "{{flow}}" flow. Want Nirab to try fixing it? (about {{cost}})',
      fix: "Fix it",
      skip: "Not now",
      fixed: 'I caught and fixed the issue in the "{{flow}}" flow — the change is live.',
      escalation:
        'I couldn\'t fix the issue in the "{{flow}}" flow on my own. Describe what should happen differently below — the call is yours.',
      handOver: "The error messages Nirab will hand over:",
      gated:
        'I fixed the issue in the "{{flow}}" flow, but publishing stopped at the quality check — your decision is needed to put it live (in the publish section above).',
      publishFailed: 'I fixed the issue in the "{{flow}}" flow, but republishing failed: {{error}}',
      held: "A fix from the background check changed files that can run code on this computer. Nothing was run. Look at the changes before you continue:",
      heldHint: "Continuing runs your product's build and tests on this computer with these files, then puts the fix live if they pass.",
      heldSandbox:
        "A fix from the background check is ready, but this computer cannot keep your product's code in a sandbox, so nothing of it was run. Your decision is needed.",
      heldPackages:
        "A fix from the background check is ready, but your product's packages are not installed on this computer and could not be installed without the network, so nothing was run. Your decision is needed.",
      heldReasonHint: "Continuing runs your product's build and tests on this computer as your own, then puts the fix live if they pass.",
      heldGoOn: "Continue: build and test it",
      heldUndo: "Undo these changes",
      heldUndoHint: "Undoing puts these files back as they were before the fix; the fix's other edits stay, not yet tested.",
      heldUndoing: "Putting the files back…",
      heldLeft:
        "Undo put back what it could. These files could not be put back (they lie outside your product's folder, or what was kept of them has changed since), so nothing has run them. Look at them before you continue:",
    },
  },
} satisfies SameShape<typeof tr>;
