// Texts of the agent install by hand, Turkish. Same keys as en/agentInstall.ts.

import type { DictionaryArea } from "../types";

export default {
  build: {
    noClaude: {
      manual: {
        intro: "Claude Code'u terminalden kur — komutu kopyala, terminale yapıştır ve Enter'a bas. Kurulum bitince buraya dön ve “Tekrar dene”ye bas.",
        copy: "Kopyala",
        copied: "Kopyalandı ✓",
      },
    },
  },
} satisfies DictionaryArea;
