// Texts of saving on this computer, Turkish. Same keys as en/storage.ts.

import type { DictionaryArea } from "../types";

export default {
  storage: {
    unsaved:
      "Nirab son değişikliklerini bu bilgisayara kaydedemedi — depolama alanı dolu ya da salt okunur olabilir. Nirab açık kaldığı sürece hiçbir şey kaybolmaz; kaydedebildiğim anda kaydedeceğim.",
    retry: "Yeniden kaydet",
    startedUnwritable:
      "Nirab bu bilgisayardaki depolama klasörünü kullanamıyor: kaydedilmiş çalışmanın hepsi gösterilmeyebilir ve şu an hiçbir şey kaydedilemiyor. Daha önce kaydedilenler kaybolmadı. Şimdi yaptıkların yalnızca Nirab açık kaldığı sürece tutulur ve Nirab'ı kapattığında kaybolur. Aşağıdaki klasörü yazılabilir yap (ya da diskinde yer aç), sonra Nirab'ı kapatıp yeniden aç.",
    reason: "Ayrıntı: {{reason}}",
    setAside:
      "Kayıtlı ürün listenin bir kısmı okunamadı. Nirab onu silmek yerine bir kenara ayırdı; Destek geri getirmene yardım edebilir.",
    setAsideOk: "Tamam",
  },
} satisfies DictionaryArea;
