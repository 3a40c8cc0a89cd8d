// Texts of the investor share, English. Same keys as tr/investorShare.ts.

import type { SameShape } from "../types";
import type tr from "../tr/investorShare";

export default {
  investor: {
    title: "Share with investor",
    intro: "Creates a private link to your founder package: you choose how long it works, you can revoke it at any time and you see how often it was viewed. The investor reads it in the browser. Your code stays on your machine; only when “Also share source code” is ticked is a copy with its secrets removed uploaded.",
    emailLabel: "Investor email (optional)",
    emailPlaceholder: "investor@example.com",
    emailHint: "Leave blank to let anyone with the link access it.",
    ttlLabel: "Valid for",
    ttl7: "7 days",
    ttl30: "30 days",
    ttl90: "90 days",
    ttlNever: "No expiry",
    codeLabel: "Also share source code",
    codeHint: "A copy of your code is uploaded with the share: key, signing and .env files are left out and secret values are blanked. The investor views it read-only in the browser after accepting an NDA.",
    codeUnavailable: "Code sharing isn't available for this project.",
    create: "Create share",
    creating: "Creating…",
    copy: "Copy link",
    copied: "Copied ✓",
    emailSent: "Email sent ✓",
    createdHint: "Send this link to your investor:",
    error: "Couldn't create the share — could be a connection or load issue; try again.",
    listTitle: "Your shares",
    loading: "Loading…",
    empty: "No shares yet.",
    publicLink: "Public link",
    codeTag: "+code",
    status: {
      revoked: "Revoked",
      expired: "Expired",
      active: "Active",
    },
    viewCount: "{{n}} views",
    revoke: "Revoke",
    revoking: "…",
    close: "Close",
  },
} satisfies SameShape<typeof tr>;
