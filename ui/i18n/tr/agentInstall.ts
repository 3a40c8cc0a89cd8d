// Texts of the agent install by hand and the way back from it, Turkish. Same keys as en/agentInstall.ts.

import type { DictionaryArea } from "../types";

export default {
  build: {
    noClaude: {
      back: "Fikrine dön",
      manual: {
        intro: "Claude Code'u terminalden kur — komutu kopyala, terminale yapıştır ve Enter'a bas. Kurulum bitince buraya dön ve “Tekrar dene”ye bas.",
        copy: "Kopyala",
        copied: "Kopyalandı ✓",
      },
    },
  },
} satisfies DictionaryArea;
