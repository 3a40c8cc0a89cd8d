// Texts of the founder's own images and notes: the brand-asset panel, the screenshot annotator
// and the notes from the phone.

import type { DictionaryArea } from "../types";

export default {
  build: {
    annotate: {
      guide: {
        title: "Ekran görüntüsü al ve işaretle",
        body: "Değiştirmek istediğin sayfanın ekran görüntüsünü al — sonra “Görseli seç”e bas. Açman gerekirse “Ürünü aç”ı kullan.",
        howto: "İpucu: Windows Win+Shift+S · Mac ⌘⇧4 · Linux/Ubuntu PrtScn ya da ekran görüntüsü aracın.",
        openApp: "Ürünü aç",
        cancel: "Vazgeç",
        pick: "Görseli seç",
      },
      colors: {
        red: "Kırmızı",
        blue: "Mavi",
        green: "Yeşil",
        orange: "Turuncu",
        purple: "Mor",
      },
      loadError: "Bu görsel açılamadı. Vazgeç ve başka bir ekran görüntüsü dene.",
      title: "İşaretle ve anlat",
      hint: "Değişmesini istediğin yerleri bir renkle işaretle; her renk için ne yapılacağını yaz.",
      pickColor: "Renk:",
      clear: "İşaretleri temizle",
      drawFirst: "Bir renk seç ve görselde işaretle — o işaret için bir not alanı açılır.",
      colorNotePlaceholder: "{{color}} işaret: ne yapılsın? örn. bu butonu ortala ve koyulaştır",
      needNotes: "Her işaret için bir not yaz (ya da temizle) — notu olmayan işaretler gönderilmez.",
      cancel: "Vazgeç",
      submit: "Değişiklik iste",
      multiHeader: "Görselde işaretlediğim yerler (her renk ayrı bir istek):",
      saveError: "İşaretli görsel kaydedilemedi; işaretlerin duruyor, tekrar dene.",
    },
    proof: {
      error: "Görsel hazırlanamadı; tekrar dene.",
    },
    messages: {
      title: "Telefonundan {{n}} not",
      apply: "Uygula",
      dismiss: "Tamam",
    },
  },
  assets: {
    title: "Görsel / dosya ekle",
    intro: "Kendi görsellerini ekle (kart tasarımı, fotoğraf, logo). Nirab onları uygulamaya yerleştirir.",
    pick: "Dosya seç",
    error: "Görsel kopyalanamadı — çok büyük ya da desteklenmeyen bir tür olabilir; başka bir dosya dene.",
    linkRefused: "Ürün klasöründeki bir bağlantı public/assets'i başka bir yere götürüyor; bu yüzden oraya hiçbir şey kopyalanmadı. public/assets'i sıradan bir klasör yapan bir değişiklik iste, sonra yeniden dene.",
    descPlaceholder: "Nereye konsunlar? (örn. kart görseli)",
    apply: "Uygula ve yerleştir",
  },
} satisfies DictionaryArea;
