// Texts of the help assistant, the brainstorm chat and the custom-domain panel.

import type { DictionaryArea } from "../types";

export default {
  build: {
    assistant: {
      title: "Yardım",
      subtitle: "Nerede takıldın? Kod bilmene gerek yok — düz bir dille söyle.",
      close: "Yardımı kapat",
      noProject: "Önce bir ürün aç — ürününe bakarak cevap veriyorum.",
      you: "Sen",
      placeholder: "Sorunu yaz…",
      send: "Sor",
      thinking: "Bakıyorum…",
      cost: "Her soru kendi Claude hesabından küçük bir tutar harcar.",
      costByok: "Her soru kendi Anthropic API anahtarından küçük bir tutar harcar.",
      costNirab: "Her soru Nirab hesabının yapay zekâ kullanımından küçük bir tutar harcar.",
      clear: "Sohbeti temizle",
      failed: "Şu an cevap veremedim. Birazdan tekrar dene; sürerse Destek'e yaz.",
      next: {
        publish: "Sıradaki: ürünü yayına al",
        checkup: "Sıradaki: ürünü kontrol et",
        iterate: "Sıradaki: değişikliği Nirab'a anlat",
        support: "Sıradaki: Destek'e yaz",
        wait: "Sıradaki: şimdilik bekle",
      },
    },
  },
  brainstorm: {
    greeting:
      "Merhaba! Fikrini birlikte bulalım. Kabaca ne yapmak istiyorsun? Bir kelime ya da yarım cümle yeter — sorularla açarız.",
    title: "Fikrini birlikte şekillendirelim",
    back: "← Geri",
    thinking: "Düşünüyorum…",
    ready: "Nirab bunu öneriyor",
    build: "Bunu yap",
    refineHint: "…ya da konuşmaya devam et",
    placeholder: "Yaz… (göndermek için Enter, yeni satır için Shift+Enter)",
    send: "Gönder",
  },
  domain: {
    title: "Özel alan adı",
    needDeploy: "Önce uygulamayı yayına al — özel alan adı yayındaki bir uygulamaya bağlanır.",
    intro: "Ürününü kendi alan adında yayınla (örneğin uygulama.sirketin.com). Alan adını yaz; eklemen gereken DNS kayıtlarını göstereceğim.",
    domainPlaceholder: "uygulama.sirketin.com",
    connect: "Bağla",
    errDomain: "Geçerli bir alan adı gir (örneğin uygulama.sirketin.com)",
    errConnect: "Alan adı bağlanamadı. Tekrar dene; sürerse Destek'e yaz.",
    statusFailed: "Alan adı doğrulanamadı. Kayıtları kontrol edip tekrar dene.",
    statusPending: "Doğrulama bekleniyor…",
    statusActive: "Alan adın yayında 🎉",
    liveAt: "Şu adreste yayında:",
    records: "Bu DNS kayıtlarını alan adı sağlayıcında ekle",
    recordsHint: "Kayıtların yayılması birkaç dakikadan birkaç saate kadar sürebilir; durumu burada takip ediyorum.",
    apexHint:
      "{{domain}} gibi yalın bir alan adına CNAME kaydı eklenemez. www.{{domain}} gibi bir alt alan adı kullan ya da sağlayıcında ALIAS/ANAME kaydıyla {{target}} adresini göster.",
    copyName: "Adı kopyala",
    copyValue: "Değeri kopyala",
    copied: "Kopyalandı",
    refresh: "Durumu yenile",
    change: "Alan adını değiştir",
    close: "Kapat",
  },
} satisfies DictionaryArea;
