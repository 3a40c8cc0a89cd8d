// The founder's papers kept with their product, and what the AI cost: the outdated note and its
// button, the cost line beside a result and the product's total, Turkish. Same keys as
// en/papers.ts.

import type { DictionaryArea } from "../types";

export default {
  build: {
    papers: {
      outdated: "Son değişikliğinden önce hazırlandı — ürünün şimdiki hâline uysun diye yeniden oluştur.",
      simOutdated: "Bu bulgular son değişikliğinden önceki ürüne ait — şimdiki hâlini sınamak için simülasyonu yeniden çalıştır.",
      regenerate: "Yeniden oluştur",
    },
    cost: {
      line: "Maliyet: {{cost}}",
      total: "Şimdiye kadarki toplam maliyet",
    },
  },
} satisfies DictionaryArea;
