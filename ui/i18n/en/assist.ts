// Texts of the help assistant, the brainstorm chat and the custom-domain panel, English. Same keys
// as tr/assist.ts.

import type { SameShape } from "../types";
import type tr from "../tr/assist";

export default {
  build: {
    assistant: {
      title: "Help",
      subtitle: "What are you stuck on? No need to know code — just say it plainly.",
      close: "Close help",
      noProject: "Open a product first — I answer by looking at your product.",
      you: "You",
      placeholder: "Type your question…",
      send: "Ask",
      thinking: "Looking…",
      cost: "Each question spends a small amount on your own Claude account.",
      costByok: "Each question spends a small amount on your own Anthropic API key.",
      costNirab: "Each question spends a small amount of your Nirab account's AI usage.",
      clear: "Clear chat",
      failed: "I couldn't answer just now. Try again shortly; if it persists, write to Support.",
      next: {
        publish: "Next: publish the product",
        checkup: "Next: check the product",
        iterate: "Next: tell Nirab the change",
        support: "Next: write to Support",
        wait: "Next: wait for now",
      },
    },
  },
  brainstorm: {
    greeting:
      "Hi! Let's figure out your idea together. Roughly, what do you want to make? A word or half a sentence is plenty — we'll open it up with questions.",
    title: "Let's shape your idea together",
    back: "← Back",
    thinking: "Thinking…",
    ready: "Nirab suggests this",
    build: "Build this",
    refineHint: "…or keep chatting",
    placeholder: "Type… (Enter to send, Shift+Enter for a new line)",
    send: "Send",
  },
  domain: {
    title: "Custom domain",
    needDeploy: "Publish the app first — a custom domain attaches to a live app.",
    intro: "Put your product on your own domain (for example app.yourcompany.com). Type the domain; I'll show the DNS records you need to add.",
    domainPlaceholder: "app.yourcompany.com",
    connect: "Connect",
    errDomain: "Enter a valid domain (for example app.yourcompany.com)",
    errConnect: "Couldn’t connect the domain. Try again; if it persists, contact Support.",
    statusFailed: "Domain could not be validated. Check the records and try again.",
    statusPending: "Awaiting validation…",
    statusActive: "Your domain is live 🎉",
    liveAt: "Live at:",
    records: "Add these DNS records at your domain provider",
    recordsHint: "Records can take from a few minutes to a few hours to spread; I keep checking the status here.",
    apexHint:
      "A bare domain such as {{domain}} can't hold a CNAME record. Use a sub-domain such as www.{{domain}}, or point an ALIAS/ANAME record at your provider to {{target}}.",
    copyName: "Copy name",
    copyValue: "Copy value",
    copied: "Copied",
    refresh: "Refresh status",
    change: "Change domain",
    close: "Close",
  },
} satisfies SameShape<typeof tr>;
