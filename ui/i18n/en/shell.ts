// Texts of the interface shell, English. Same keys as tr/shell.ts.

import type { SameShape } from "../types";
import type tr from "../tr/shell";

export default {
  meta: {
    title: "Nirab",
  },
  update: {
    available: "A new version is ready ({{version}})",
    install: "Update",
    installing: "Updating…",
    errorManual: "This install couldn't update itself — download the new version",
    download: "Download",
    linuxIntro: "Update from the terminal on Linux — copy the command, paste it into a terminal, press Enter (it asks for your admin password):",
    debLabel: "Ubuntu / Debian / Mint:",
    copy: "Copy",
    copied: "Copied ✓",
    otherFormats: "Other distro / format (AppImage · Fedora .rpm) →",
    notifTitle: "Nirab update ready",
    notifBody: "A new version is ready to install. Come back to Nirab to update.",
  },
  preferences: {
    theme: {
      light: "Day",
      dark: "Night",
      system: "System",
      toggle: "Toggle theme",
    },
    fontSize: {
      label: "Type size",
      decrease: "Decrease text size",
      increase: "Increase text size",
      reset: "Default size",
    },
    locale: {
      label: "Language",
    },
  },
  // A view whose code is still on its way (a few milliseconds).
  lazyView: {
    loading: "Loading…",
  },
  footer: {
    phase: "Nirab — early access",
  },
  crash: {
    title: "Something unexpected happened",
    body: "Nirab hit a glitch. Don't worry — your work is saved. Restart the app and you can pick up where you left off.",
    restart: "Restart",
  },
  // Once, after the view's web process died and the interface was loaded again.
  viewRestart: {
    notice: "The view stopped unexpectedly and was restarted. Your work is kept.",
    dismiss: "Dismiss",
  },
  support: {
    title: "Support",
    intro: "Stuck on something? Tell us briefly and we'll sort it out together. Just say what you were trying to do and what happened — no technical detail needed.",
    sendMail: "Send an email",
    copyAddress: "Copy address",
    copied: "Copied",
    mailOpened: "Your email app is open — write your message and send it.",
    mailFailed: "Your email app couldn't be opened. Copy the address and write to us from whatever email you use (Gmail, Outlook…).",
    openPage: "Open the support page",
    pageHint: "Common situations and how to solve them.",
  },
  notify: {
    ready: {
      title: "Your product is ready",
      body: "Come back to Nirab and take a look.",
    },
    held: {
      title: "A fix is waiting for your decision",
      body: "Come back to Nirab and look at it — nothing of it runs until you've decided.",
    },
    failed: {
      title: "Something got stuck",
      body: "Come back to Nirab — I've explained what happened and what you can do.",
    },
    "needs-approval": {
      title: "Your plan is ready",
      body: "I'm waiting for your OK — just pop back into Nirab.",
    },
    published: {
      title: "Your product is live",
      body: "You can see the address in Nirab.",
    },
    "publish-failed": {
      title: "I couldn't publish it",
      body: "Come back to Nirab and we'll sort it out.",
    },
    publishedAt: "Address: {{host}}",
  },
} satisfies SameShape<typeof tr>;
