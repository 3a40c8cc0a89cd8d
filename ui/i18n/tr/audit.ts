// Texts of the repository audit: its entry on the home view, its screen and its card in the
// projects list.

import type { DictionaryArea } from "../types";

export default {
  audit: {
    entry: {
      label: "ya da mevcut bir repoyu denetle",
      collapsed: "Mevcut bir repoyu denetlemek mi istiyorsun?",
      placeholder: "sahip/repo ya da https://github.com/sahip/repo",
      cta: "Denetle",
    },
    cloning: "Repo indiriliyor…",
    auditing: "Denetleniyor — neler var, neler eksik…",
    error: {
      heading: "Denetim başarısız",
      body: "Repo indirilemedi ya da denetim bitirilemedi. Herkese açık bir git adresi mi?",
      retry: "Tekrar dene",
    },
    new: "Yeni denetim",
    done: {
      kicker: "Denetim tamamlandı",
    },
    maturity: {
      prototype: "Prototip",
      mvp: "MVP",
      production: "Üretimde",
      unknown: "Belirsiz",
    },
    gates: {
      label: "Disiplin kapıları",
      spec: "Spec",
      architecture: "Mimari",
      tests: "Test",
      review: "İnceleme",
      observability: "Gözlem",
    },
    gateStatus: {
      present: "Var",
      partial: "Kısmen",
      missing: "Yok",
    },
    present: "Neler var",
    missing: "Neler yok / eksik",
    risks: "Riskler",
    review: "İnceleme",
    cost: "Maliyet",
    openReport: "Raporu aç",
    openFolder: "Klasörü aç",
    listed: "Denetlenen repo",
  },
} satisfies DictionaryArea;
