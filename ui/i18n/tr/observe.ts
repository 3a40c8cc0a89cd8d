// Texts of the product-health panel and its self-heal offers and results.

import type { DictionaryArea } from "../types";

export default {
  observe: {
    title: "Ürün sağlığı",
    refresh: "Yenile",
    loading: "Yükleniyor…",
    error: "Ürününün durumu şu an alınamadı — biraz sonra tekrar bak.",
    users: "Kullanıcı",
    new7d: "Bu hafta yeni",
    mrr: "Aylık gelir (MRR)",
    activeSubs: "Aktif abone",
    churn: "Aylık kayıp",
    records: "Kayıtlar",
    errors: "Sorunlu akışlar (son 7 gün)",
    noErrors: "Son 7 günde hata yok",
    flowGeneral: "(genel)",
    health: {
      up: "Uygulaman çalışıyor",
      down: "Uygulamana şu an ulaşılamıyor",
    },
    heal: {
      askBody: "“{{flow}}” akışında daha geniş bir sorun var gibi görünüyor. Nirab düzeltmeyi denesin mi? (yaklaşık {{cost}})",
      fix: "Düzelt",
      skip: "Şimdi değil",
      fixed: "“{{flow}}” akışındaki sorunu yakaladım ve düzelttim — değişiklik canlıda.",
      escalation:
        "“{{flow}}” akışındaki sorunu kendi başıma düzeltemedim. Neyin farklı olması gerektiğini aşağıda anlat — karar senin.",
      handOver: "Nirab'ın ajana aktaracağı hata kayıtları:",
      gated:
        "“{{flow}}” akışındaki sorunu düzelttim, ama yayın kalite kontrolünde durdu — yayınlamak için senin kararın gerekiyor (yukarıdaki yayın bölümünde).",
      publishFailed: "“{{flow}}” akışındaki sorunu düzelttim, ama yeniden yayınlanamadı: {{error}}",
      held: "Arka plandaki kontrolün getirdiği bir düzeltme, bu bilgisayarda kod çalıştırabilen dosyaları değiştirdi. Hiçbir şey çalıştırılmadı. Devam etmeden önce değişikliklere bak:",
      heldHint: "Devam edersen ürününün derlemesi ve testleri bu dosyalarla bu bilgisayarda çalışır; geçerlerse düzeltme yayına alınır.",
      heldSandbox:
        "Arka plandaki kontrolün getirdiği düzeltme hazır, ama bu bilgisayar ürününün kodunu bir korumalı alanda (sandbox) tutamıyor; bu yüzden kodundan hiçbir şey çalıştırılmadı. Senin kararın gerekiyor.",
      heldPackages:
        "Arka plandaki kontrolün getirdiği düzeltme hazır, ama ürününün paketleri bu bilgisayarda kurulu değil ve ağ olmadan kurulamadı; bu yüzden hiçbir şey çalıştırılmadı. Senin kararın gerekiyor.",
      heldReasonHint: "Devam edersen ürününün derlemesi ve testleri bu bilgisayarda senin adına çalışır; geçerlerse düzeltme yayına alınır.",
      heldGoOn: "Devam et: derle ve test et",
      heldUndo: "Bu değişiklikleri geri al",
      heldUndoHint: "Geri alırsan bu dosyalar düzeltmeden önceki hâline döner; düzeltmenin diğer değişiklikleri kalır, henüz test edilmemiş olarak.",
      heldUndoing: "Dosyalar geri konuyor…",
      heldLeft:
        "Geri alma, geri koyabildiğini koydu. Bu dosyalar geri konamadı (ürününün klasörünün dışındalar ya da saklanan hâlleri o zamandan beri değişti), bu yüzden hiçbir şey onları çalıştırmadı. Devam etmeden önce onlara bak:",
    },
  },
} satisfies DictionaryArea;
