// Texts of the repository audit, English. Same keys as tr/audit.ts.

import type { SameShape } from "../types";
import type tr from "../tr/audit";

export default {
  audit: {
    entry: {
      label: "or audit an existing repo",
      collapsed: "Want to audit an existing repo?",
      placeholder: "owner/repo or https://github.com/owner/repo",
      cta: "Audit",
    },
    cloning: "Cloning repo…",
    auditing: "Auditing — what exists, what's missing…",
    error: {
      heading: "Audit failed",
      body: "Couldn't clone the repo or finish the audit. Is it a public git URL?",
      retry: "Try again",
    },
    new: "New audit",
    done: {
      kicker: "Audit complete",
    },
    maturity: {
      prototype: "Prototype",
      mvp: "MVP",
      production: "Production",
      unknown: "Unknown",
    },
    gates: {
      label: "Engineering gates",
      spec: "Spec",
      architecture: "Architecture",
      tests: "Tests",
      review: "Review",
      observability: "Observability",
    },
    gateStatus: {
      present: "Present",
      partial: "Partial",
      missing: "Missing",
    },
    present: "What exists",
    missing: "What's missing",
    risks: "Risks",
    review: "Review",
    cost: "Cost",
    openReport: "Open report",
    openFolder: "Open folder",
    listed: "Audited repo",
  },
} satisfies SameShape<typeof tr>;
