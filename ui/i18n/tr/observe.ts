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
      failed: "Arka plandaki kontrol “{{flow}}” akışındaki sorunu kendi başına düzeltmeyi denedi, ama bitiremedi:",
      failedMine: "“{{flow}}” akışı için istediğin düzeltme bitirilemedi:",
      sandboxCause:
        "Kodlama ajanının çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden düzeltmeden hiçbir şey çalışmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır; sürerse Destek’e yaz ve ayrıntıları ekle.",
      failedStays: "Düzeltmeden hiçbir şey yayında değil; ürününün sayfası bıraktığın gibi duruyor.",
      retry: "Düzeltmeyi yeniden dene",
      retryHint: "Düzeltme aynı şekilde çalışır: test edilir, incelenir ve yalnızca geçerse yayına alınır.",
      gated:
        "“{{flow}}” akışındaki sorunu düzelttim, ama yayın kalite kontrolünde durdu — yayınlamak için senin kararın gerekiyor (yukarıdaki yayın bölümünde).",
      publishFailed: "“{{flow}}” akışındaki sorunu düzelttim, ama yeniden yayınlanamadı: {{error}}",
      // One flow's name as the texts of several flows list it.
      quoted: "“{{flow}}”",
      // The same texts for a fix of errors in more than one flow, each named in `flows`.
      many: {
        askBody: "{{flows}} akışlarında daha geniş sorunlar var gibi görünüyor. Nirab düzeltmeyi denesin mi? (yaklaşık {{cost}})",
        fixed: "{{flows}} akışlarındaki sorunları yakaladım ve düzelttim — değişiklik canlıda.",
        escalation: "{{flows}} akışlarındaki sorunları kendi başıma düzeltemedim. Neyin farklı olması gerektiğini aşağıda anlat — karar senin.",
        failed: "Arka plandaki kontrol {{flows}} akışlarındaki sorunları kendi başına düzeltmeyi denedi, ama bitiremedi:",
        failedMine: "{{flows}} akışları için istediğin düzeltme bitirilemedi:",
        gated:
          "{{flows}} akışlarındaki sorunları düzelttim, ama yayın kalite kontrolünde durdu — yayınlamak için senin kararın gerekiyor (yukarıdaki yayın bölümünde).",
        publishFailed: "{{flows}} akışlarındaki sorunları düzelttim, ama yeniden yayınlanamadı: {{error}}",
      },
      whose: {
        background: "Arka plandaki kontrolün getirdiği bir düzeltme",
        founder: "İstediğin düzeltme",
        report: "Bildirdiğin sorun için yapılan düzeltme",
      },
      held: "{{fix}}, bu bilgisayarda kod çalıştırabilen dosyaları değiştirdi. Hiçbir şey çalıştırılmadı. Devam etmeden önce değişikliklere bak:",
      heldHint: "Devam edersen ürününün derlemesi ve testleri bu dosyalarla bu bilgisayarda çalışır; geçerlerse düzeltme yayına alınır.",
      heldSandbox:
        "{{fix}} hazır, ama bu bilgisayar ürününün kodunu bir korumalı alanda (sandbox) tutamıyor; bu yüzden kodundan hiçbir şey çalıştırılmadı. Senin kararın gerekiyor.",
      heldSandboxNow:
        "{{fix}} hazır. Hiçbir şey çalıştırılmadı: yapıldığında bu bilgisayarda onun için bir korumalı alan (sandbox) yoktu. Korumalı alan artık çalışıyor; test edersen ürününün kodu korumalı alanın içinde çalışır. Senin kararın gerekiyor.",
      unsandboxed:
        "Bu bilgisayarda korumalı alan (sandbox) yok: “Düzelt”e basarsan kodlama ajanı, ürününün ziyaretçilerinin yazabildiği bu hata kayıtlarını korumalı alanın koruması olmadan okur.",
      heldPackages:
        "{{fix}} hazır, ama ürününün paketleri bu bilgisayarda kurulu değil ve ağ olmadan kurulamadı; bu yüzden hiçbir şey çalıştırılmadı. Senin kararın gerekiyor.",
      heldReasonHint: "Devam edersen ürününün derlemesi ve testleri bu bilgisayarda senin adına çalışır; geçerlerse düzeltme yayına alınır.",
      heldGoOn: "Test et, geçerse yayına al",
      heldTest: "Test et",
      heldUndo: "Bu dosyaları geri koy",
      heldSee: "Değişikliği gör",
      heldKinds: {
        agent: "kodlama ajanının ayarları: bu bilgisayarda program çalıştırabilir",
        packages: "ürünün betikleri ve paketleri: ürün derlenirken, test edilirken ya da önizlenirken çalışır",
        git: "git'in ayarları ve otomatik komutları: ürün kaydedilirken ya da GitHub'a gönderilirken program çalıştırabilir",
        tools: "derleme ve test araçlarının ayarları: ürün derlenirken ya da test edilirken çalışır",
        android: "Android derlemesi: telefon uygulaması paketlenirken çalışır",
      },
      heldPointer: "{{fix}} kararını bekliyor: henüz test edilmedi ve yayında değil.",
      heldShow: "Göster",
      undone: "Şu dosyaları düzeltmeden önceki hâline geri koydum:",
      undoneStays: "Düzeltmenin diğer değişiklikleri ürününde duruyor. Henüz test edilmediler ve yayında değiller.",
      undoneNext: "Şimdi ne yapabilirsin: onları test et (testler geçerse yayına alınırlar) ya da bir değişiklik iste; o da onlarla birlikte test edilir.",
      undoneChange: "Değişiklik iste",
      undonePointer: "Bu hataların düzeltmesi ürününde duruyor ama henüz test edilmedi ve yayında değil; kullanıcıların bu hataları hâlâ görüyor.",
      change: {
        label: "{{file}} dosyasındaki değişiklik",
        legend: "− ile başlayan satırlar düzeltmeden önce vardı; + ile başlayanları düzeltme yazdı.",
        comma: "Değişmemiş bir satırın sonundaki renkli virgül, düzeltmenin o satırda değiştirdiği tek şeydir.",
        added: "Bu dosyayı düzeltme ekledi; önceden yoktu.",
        removed: "Düzeltme bu dosyayı sildi. Önceden içinde bunlar vardı:",
        unknownBefore: "Önceki hâli saklanmadı; bu yüzden yalnızca düzeltmenin yazdığı gösteriliyor.",
        binary: "Bu dosya metin değil (örneğin bir program ya da arşiv); bu yüzden burada gösterilemiyor.",
        huge: "Bu dosya burada gösterilemeyecek kadar büyük ({{size}}).",
        unreadable: "Bu dosya buradan okunamıyor.",
        linkBefore: "Önceden şuraya giden bir bağlantıydı: {{target}}",
        linkAfter: "Şimdi şuraya giden bir bağlantı: {{target}}",
        same: "Dosyanın içeriği öncekiyle aynı.",
        commaAdded: "(virgül eklendi)",
        commaRemoved: "(virgül kaldırıldı)",
        folded: "değişmeyen {{count}} satır",
        loading: "Dosya okunuyor…",
        close: "Kapat",
      },
      heldUndoHint: "Geri alırsan bu dosyalar düzeltmeden önceki hâline döner; düzeltmenin diğer değişiklikleri kalır, henüz test edilmemiş olarak.",
      heldUndoing: "Dosyalar geri konuyor…",
      heldLeft:
        "Geri alma, geri koyabildiğini koydu. Bu dosyalar geri konamadı (ürününün klasörünün dışındalar, bir klasöre giden bağlantının içinden erişiliyorlar, Nirab'ın kendi imza ya da veri dosyalarına gidiyorlar, yerlerinde artık bir klasör var ya da saklanan hâlleri o zamandan beri değişti), bu yüzden yerlerine hiçbir şey yazılmadı ve hiçbir şey onları çalıştırmadı. Devam etmeden önce onlara bak:",
      heldWhy: {
        outside: "Geri konmadı: ürününün klasörünün dışında ya da Nirab'ın bakmadığı bir klasörde, bu yüzden Nirab orada ne olduğunu bilmiyor.",
        throughLink: "Geri konmadı: bir klasöre giden bağlantının içinden erişiliyor, bu yüzden geri koymak başka bir yere yazabilirdi.",
        covered: "Geri konmadı: Nirab'ın kendi imza ya da veri dosyalarından biri ya da onlardan birine gidiyor; Nirab bunlara ürünün adına hiç yazmaz.",
        folder: "Geri konmadı: yerinde artık bir klasör var ve Nirab klasör silmez.",
        changed: "Geri konmadı: saklanan hâli yok ya da o zamandan beri değişti.",
      },
    },
  },
} satisfies DictionaryArea;
