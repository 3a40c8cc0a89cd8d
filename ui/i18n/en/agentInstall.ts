// Texts of the agent install by hand and the way back from it, English. Same keys as tr/agentInstall.ts.

import type { SameShape } from "../types";
import type tr from "../tr/agentInstall";

export default {
  build: {
    noClaude: {
      stillMissing: "Still not found: I've looked for Claude Code {{count}} times now and it isn't on this computer yet. Once it's installed, press “Try again”.",
      stillHung: "Still no answer: I've asked Claude Code {{count}} times now and it didn't answer. Restart your computer or install it again, then press “Try again”.",
      back: "Back to your idea",
      manual: {
        intro: "Install Claude Code from the terminal — copy the command, paste it into a terminal and press Enter. When it has finished, come back and press “Try again”.",
        copy: "Copy",
        copied: "Copied ✓",
      },
    },
  },
} satisfies SameShape<typeof tr>;
