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
      failed: 'The background check tried to fix the issue in the "{{flow}}" flow on its own, but it couldn\'t finish:',
      failedMine: 'The fix you asked for in the "{{flow}}" flow couldn\'t finish:',
      sandboxCause:
        "The sandbox its coding agent runs in couldn't be set up, so nothing of the fix ran. This is usually a passing hiccup on a very busy computer; if it keeps happening, contact Support and include the details.",
      failedStays: "Nothing of the fix is live, and your product's page is as you left it.",
      retry: "Try the fix again",
      retryHint: "It runs as the fix did: tested and reviewed, and put live only if it passes.",
      gated:
        'I fixed the issue in the "{{flow}}" flow, but publishing stopped at the quality check — your decision is needed to put it live (in the publish section above).',
      publishFailed: 'I fixed the issue in the "{{flow}}" flow, but republishing failed: {{error}}',
      // One flow's name as the texts of several flows list it.
      quoted: '"{{flow}}"',
      // The same texts for a fix of errors in more than one flow, each named in `flows`.
      many: {
        askBody: "There seem to be broader issues in the {{flows}} flows. Want Nirab to try fixing them? (about {{cost}})",
        fixed: "I caught and fixed the issues in the {{flows}} flows — the change is live.",
        escalation: "I couldn't fix the issues in the {{flows}} flows on my own. Describe what should happen differently below — the call is yours.",
        failed: "The background check tried to fix the issues in the {{flows}} flows on its own, but it couldn't finish:",
        failedMine: "The fix you asked for in the {{flows}} flows couldn't finish:",
        gated:
          "I fixed the issues in the {{flows}} flows, but publishing stopped at the quality check — your decision is needed to put it live (in the publish section above).",
        publishFailed: "I fixed the issues in the {{flows}} flows, but republishing failed: {{error}}",
      },
      whose: {
        background: "A fix from the background check",
        founder: "The fix you asked for",
        report: "The fix for the problem you reported",
      },
      held: "{{fix}} changed files that can run code on this computer. Nothing was run. Look at the changes before you continue:",
      heldHint: "Continuing runs your product's build and tests on this computer with these files, then puts the fix live if they pass.",
      heldSandbox:
        "{{fix}} is ready, but this computer cannot keep your product's code in a sandbox, so nothing of it was run. Your decision is needed.",
      heldSandboxNow:
        "{{fix}} is ready. Nothing of it has run: when it was made, this computer had no sandbox for it. The sandbox works now, so testing it runs your product's code inside the sandbox. Your decision is needed.",
      unsandboxed:
        "This computer has no sandbox: if you press “Fix it”, the coding agent reads these error messages, which your product's visitors can write, without the sandbox's protection.",
      heldPackages:
        "{{fix}} is ready, but your product's packages are not installed on this computer and could not be installed without the network, so nothing was run. Your decision is needed.",
      heldReasonHint: "Continuing runs your product's build and tests on this computer as your own, then puts the fix live if they pass.",
      heldGoOn: "Test it, then publish if it passes",
      heldTest: "Test it",
      heldUndo: "Put these files back",
      heldSee: "See the change",
      heldKinds: {
        agent: "settings of the coding agent: can run programs on this computer",
        packages: "the product's scripts and packages: run when it is built, tested or previewed",
        git: "git's settings and hooks: can run programs when the product is saved or sent to GitHub",
        tools: "settings of the build and test tools: run when the product is built or tested",
        android: "the Android build: runs when the phone app is packaged",
      },
      heldPointer: "{{fix}} is waiting for your decision: it isn't tested and it isn't live.",
      heldShow: "Show it",
      undone: "I put these files back as they were before the fix:",
      undoneStays: "The fix's other edits stay in your product. They aren't tested and they aren't live yet.",
      undoneNext: "Next: test them (they go live if the tests pass), or ask for a change, which is tested together with them.",
      undoneChange: "Ask for a change",
      undonePointer: "A fix for these errors is in your product, but it isn't tested or live yet, so your users still see them.",
      change: {
        label: "The change to {{file}}",
        legend: "Lines marked − were there before the fix; lines marked + are what the fix wrote.",
        comma: "A comma in colour at the end of an unchanged line is all the fix changed on that line.",
        added: "The fix added this file; it wasn't there before.",
        removed: "The fix removed this file. This is what it held before:",
        unknownBefore: "What was there before wasn't kept, so only what the fix wrote is shown.",
        binary: "This file isn't text (a program or an archive, for example), so it can't be shown here.",
        huge: "This file is too large to show here ({{size}}).",
        unreadable: "This file can't be read from here.",
        linkBefore: "Before, this was a link to: {{target}}",
        linkAfter: "Now it is a link to: {{target}}",
        same: "What the file says is the same as before.",
        commaAdded: "(comma added)",
        commaRemoved: "(comma removed)",
        folded: "{{count}} unchanged lines",
        loading: "Reading the file…",
        close: "Close",
      },
      heldUndoHint: "Undoing puts these files back as they were before the fix; the fix's other edits stay, not yet tested.",
      heldUndoing: "Putting the files back…",
      heldLeft:
        "Undo put back what it could. These files could not be put back (they lie outside your product's folder, they are reached through a link to a folder, they lead to Nirab's own signing or data files, a folder now stands where they were, or what was kept of them has changed since), so nothing was written in their place and nothing has run them. Look at them before you continue:",
      heldWhy: {
        outside: "Not put back: it lies outside your product's folder, or in a folder Nirab doesn't look in, so Nirab doesn't know what was there.",
        throughLink: "Not put back: it is reached through a link to a folder, so putting it back could write somewhere else.",
        covered: "Not put back: it is, or leads to, one of Nirab's own signing or data files, which Nirab never writes for your product.",
        folder: "Not put back: a folder now stands where it was, and Nirab doesn't remove folders.",
        changed: "Not put back: what was kept of it is gone or has changed since.",
      },
    },
  },
} satisfies SameShape<typeof tr>;
