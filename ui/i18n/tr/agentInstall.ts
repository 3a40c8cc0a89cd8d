// Texts of the agent install by hand and the way back from it, Turkish. Same keys as en/agentInstall.ts.

import type { DictionaryArea } from "../types";

export default {
  build: {
    noClaude: {
      stillMissing: "Hâlâ bulunamadı: Claude Code'u şimdiye kadar {{count}} kez aradım, bu bilgisayarda henüz yok. Kurulum bitince “Tekrar dene”ye bas.",
      stillHung: "Hâlâ yanıt yok: Claude Code'a şimdiye kadar {{count}} kez sordum, yanıt vermedi. Bilgisayarını yeniden başlat ya da yeniden kur, sonra “Tekrar dene”ye bas.",
      back: "Fikrine dön",
      manual: {
        intro: "Claude Code'u terminalden kur — komutu kopyala, terminale yapıştır ve Enter'a bas. Kurulum bitince buraya dön ve “Tekrar dene”ye bas.",
        copy: "Kopyala",
        copied: "Kopyalandı ✓",
      },
    },
  },
} satisfies DictionaryArea;
