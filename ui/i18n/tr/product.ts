// Texts of the Product tab: the change request, the routes that show a change, the problem
// report, the feature list, the brand-asset step and the spec and changelog.

import type { DictionaryArea } from "../types";

export default {
  build: {
    iterate: {
      zoneIntro:
        "Burada iki şey yapabilirsin: ürününde bir şeyi değiştirmek ya da çalışmayan bir şeyi bildirmek. İki durumda da kodu ben yazarım, test ederim ve sonucu sana gösteririm.",
      changeKicker: "Bir şeyi değiştir",
      prompt: "Neyi değiştirmek istiyorsun? Tek cümle yeter.",
      placeholder: "Örn. Başlığı mavi yap ve altına bir iletişim formu ekle",
      apply: "Uygula",
      changeExpect:
        "Uygula’ya bastığında: değişikliği yaparım, test ederim ve sonucu burada gösteririm (genelde 5–10 dakika). Ancak “Yayınla”ya bastığında canlıya çıkar.",
      showInstead: "Göstermek yazmaktan kolaysa:",
      held: "{{fix}} kararını bekliyor: henüz test edilmedi ve yayında değil. Karar verdiğinde değişikliklerin başlayabilir.",
      heldShow: "Düzeltmeyi göster",
      refused: {
        busy: "Şu an başka bir iş sürüyor — yazdığın duruyor; o bitince yeniden uygula.",
        held: "{{fix}} önce senin kararını bekliyor (sayfanın en üstünde) — yazdığın duruyor; karar verince yeniden uygula.",
        notStarted: "Değişiklik başlamadı — yazdığın duruyor; birazdan yeniden dene.",
      },
    },
    annotate: {
      open: "🖍 Ekran görüntüsünde göster",
      openHint: "Bir ekran görüntüsü seç, değişmesini istediğin yeri işaretle ve notunu yaz.",
    },
    report: {
      kicker: "Bir şey çalışmıyor",
      zoneBody: "Ürününde bozuk ya da beklediğin gibi çalışmayan bir şey mi var? Kendi sözlerinle anlat; sebebini bulur ve düzeltirim.",
      open: "⚠️ Sorunu anlat ve düzelt",
      prompt: "Ne oluyor? Ne yaptığını ve ne beklediğini yaz.",
      placeholder: "Örn. Sipariş ver’e basınca hiçbir şey olmuyor; siparişin mutfak ekranına düşmesini bekliyordum.",
      submit: "Bildir ve düzelt",
      cancel: "Vazgeç",
      hint: "Düzeltmeyi test edip sana gösteririm; “Yayınla”ya basana kadar canlıya çıkmaz.",
      refused: {
        busy: "Şu an başka bir iş sürüyor — yazdığın duruyor; o bitince yeniden gönder.",
        held: "{{fix}} önce senin kararını bekliyor (sayfanın en üstünde) — yazdığın duruyor; karar verince yeniden gönder.",
        notStarted: "Düzeltme başlamadı — yazdığın duruyor; birazdan yeniden dene.",
      },
    },
    done: {
      features: "Ürününde neler var",
      planned: "planlandı",
      spec: "Ürün tanımı",
      changelog: "Son değişiklikler",
    },
  },
  assets: {
    stepKicker: "Senin olsun",
    stepBody: "Şu an yer tutucu görseller kullanıyor. Ürünü senin yapmak için kendi logonu ve fotoğraflarını ekle.",
    cta: "Görsel/varlık ekle",
  },
} satisfies DictionaryArea;
