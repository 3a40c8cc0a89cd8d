// Texts of the account area, English. Same keys as tr/account.ts.

import type { SameShape } from "../types";
import type tr from "../tr/account";

export default {
  aup: {
    title: "Before we start",
    intro: "Nirab builds your idea with Claude. Following Claude's usage rules is a shared responsibility. In short:",
    points: [
      "No illegal, harmful, or abusive products.",
      "High-risk areas (health, legal, finance) require expert review and clearly disclosing that AI was used.",
      "You're responsible for how the product you build is used.",
    ],
    readFull: "Read the full policy (Anthropic AUP)",
    accept: "I accept — let's start",
  },
  account: {
    title: "Account",
    balance: "Balance",
    balanceRetry: "Retry",
    addCredits: "Add credits",
    byokAiNote: "AI runs on your own Anthropic key.",
    agentLoginNote:
      "AI runs on the coding agent's own login. While it works on your product, that login is within reach of your product's code. A Nirab account or your own key is kept outside, where your product's code can't reach it.",
    signOut: "Disconnect",
    support: "Support & help",
    telemetry: {
      label: "Send a diagnostic signature when a build gets stuck",
      hint: "Nothing of your idea, code or errors is sent — only a content-free stuck-build signature made of counters and a hash tied to your account.",
    },
    byok: {
      badge: "Key connected",
      connected: "Connected with your own Anthropic key. Build cost goes straight to your Anthropic account.",
      disconnect: "Remove key",
      disconnectHint: "If you remove the key, AI switches to running on your Nirab account credits (paid).",
      prompt: "Connect with your own Anthropic key",
      placeholder: "sk-ant-…",
      connect: "Connect",
      invalid: "That doesn't look like an Anthropic key — it should start with sk-ant-.",
      saveFailed: "Couldn't save the key. Try again; if it persists, check this device's permissions/disk.",
      hint: "Create an API key in the Anthropic Console. Build cost goes straight to your Anthropic account; your key is stored only on this device.",
      steps: {
        toggle: "How do I get a key? (3 steps)",
        hide: "Hide steps",
        s1: "1) Create an Anthropic account",
        s2: "2) Add a payment method + credit",
        s2warn: "Without credit the build fails with “insufficient credit” even if the key works.",
        s3: "3) Create an API key (it starts with sk-ant-) and paste it below",
      },
    },
    managed: {
      divider: "or connect a Nirab account",
    },
    signedOut: {
      prompt: "Connect your Nirab account",
      browserConnect: "Connect with browser",
      browserHint: "Sign in in your browser; the connection completes automatically.",
      waiting: "Waiting for you to sign in in your browser…",
      linkHint: "Browser didn't open? Copy this address into it:",
      openFailed: "I couldn't open your browser. Copy this address into it:",
      copyLink: "Copy",
      linkCopied: "Copied ✓",
      pasteToggle: "Advanced: paste a token",
      placeholder: "Paste your Nirab token",
      connect: "Connect",
      saveFailed: "Couldn't save the account connection on this computer. Try again; if it persists, check this device's permissions/disk.",
    },
    adopt: {
      title: "Products on my account",
      body: "Products you built on another computer are saved to your account; you can see them here.",
      cta: "Show my products",
      working: "Looking…",
      failed: "I couldn't check just now. Try again shortly; if it persists, write to Support.",
      signInFirst: "Connect your Nirab account first — your products are saved to it.",
      empty: "I couldn't find any saved products on this account.",
      openLive: "live address",
      notLive: "not live yet",
      filesNote: "These products' files are on the computer you built them on. You can view them from here; to change one, use that computer.",
    },
  },
  sync: {
    idle: "Cloud sync ready",
    syncing: "Syncing…",
    synced: "Synced",
    lastSynced: "Synced · {{time}}",
    error: "Cloud pending",
    retry: "Try now",
    infoAria: "What is cloud sync?",
    infoTitle: "Cloud sync",
    infoBody: "Only your projects' status is synced, never the code, so you can follow and approve them from the mobile app. Builds never run in the cloud. “Cloud pending” is a temporary delay — your projects are safe on this computer.",
  },
} satisfies SameShape<typeof tr>;
