// Texts of saving on this computer, Turkish. Same keys as en/storage.ts.

import type { DictionaryArea } from "../types";

export default {
  storage: {
    unsaved:
      "Nirab son değişikliklerini bu bilgisayara kaydedemedi — depolama alanı dolu ya da salt okunur olabilir. Nirab açık kaldığı sürece hiçbir şey kaybolmaz; kaydedebildiğim anda kaydedeceğim.",
    retry: "Yeniden kaydet",
  },
} satisfies DictionaryArea;
