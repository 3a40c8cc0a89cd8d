// Texts of the Yours tab (source code, GitHub export, product data, the investor zone's toggle)
// and the network offer.

import type { DictionaryArea } from "../types";

export default {
  build: {
    done: {
      zoneInvestor: "Ürün dosyası",
      zoneInvestorHint: "Yatırımcıya götüreceğin kurucu paketi ve onlarla buluşmanın yolları burada.",
    },
    source: {
      title: "Kaynak kod",
      hint: "Kod senin: klasörünü aç, tek bir zip olarak indir ya da kendi GitHub hesabına gönder.",
      view: "Kaynağı gör",
      download: "İndir",
      downloading: "Paketleniyor…",
      github: "GitHub’a gönder",
      downloaded: "İndirildi — klasörü açtık.",
      saved: "İndirildi: {{file}} ürün klasöründe.",
      error: "Paketlenemedi; tekrar dene.",
      dataTitle: "Ürün verisi",
      dataHint: "Ürününün veri tabanındaki kayıtları tek bir JSON dosyası olarak ürün klasörüne indir.",
      dataDownload: "Veriyi indir",
      dataDownloading: "Hazırlanıyor…",
      dataDownloaded: "İndirildi: {{file}} — klasörü açtık.",
      dataNone: "Bu ürünün henüz bir veri tabanı yok; indirilecek veri bulunmuyor.",
      dataTooLarge: "Veri tek seferde indirilemeyecek kadar büyük. Destek’e yaz, birlikte çıkaralım.",
      dataBusy: "Şu an çok fazla istek var; birkaç dakika sonra tekrar dene.",
      dataRunning: "Bu üründe hâlâ çalışan bir iş var (derleme, değişiklik, paket ya da mağaza görselleri). Müşterilerinin verisi ancak o bitince yazılır: bekle, sonra tekrar indir.",
      dataError: "Veri indirilemedi; tekrar dene.",
      dataSignin: "Veriyi indirmek için Nirab hesabınla yeniden giriş yap.",
    },
    network: {
      ctaTitle: "🎯 Ürünün yatırıma hazır!",
      ctaHint: "Testler gerçekten geçiyor ve bağımsız inceleme temiz. Profilini yayınla ya da ürünü birlikte büyütecek bir uzman bul.",
      ctaDismiss: "Kapat",
      ctaPublish: "Profilimi yayınla",
      ctaTalent: "Uzman bul",
    },
  },
  github: {
    title: "GitHub’a gönder",
    intro: "Ürününün kodu senin GitHub hesabında gizli bir depoya yüklenir. Bunun için bir GitHub erişim anahtarı gerekiyor; anahtarı saklamıyoruz, yalnızca bu gönderim için kullanıyoruz.",
    tokenLabel: "GitHub erişim anahtarı",
    tokenPlaceholder: "ghp_… ya da github_pat_…",
    createToken: "GitHub’da anahtar oluştur →",
    repoLabel: "Depo adı",
    repoPlaceholder: "urun-adi",
    privacyNote: "Depo gizli olarak oluşturulur. node_modules, dist ve gizli dosyalar yüklenmez.",
    push: "GitHub’a gönder",
    pushing: "Kod GitHub’a gönderiliyor…",
    cancel: "Vazgeç",
    done: "Kodun GitHub’da! Deponu aç ve paylaş.",
    open: "GitHub’da aç",
    close: "Kapat",
    errors: {
      repoPublic: "Bu adda herkese açık bir depon zaten var. Kodunu herkese açmamak için oraya göndermedik; başka bir depo adı yaz.",
      repoTaken: "Bu depo adı kullanılamıyor. Başka bir ad yazıp tekrar dene.",
      repoCreatedPublic: "GitHub depoyu herkese açık oluşturdu; kodunu herkese açmamak için oraya göndermedik. Depoyu GitHub’daki ayarlarından gizli yap (ya da sil), sonra tekrar dene.",
      repoConfig:
        "Bu projenin kendi git ayarları yüklemeyi GitHub dışında bir yere gönderebilir ya da bu bilgisayarda bir program çalıştırabilirdi; bu yüzden anahtarını göndermeden durduk (ayar: {{setting}}). Destek’e yaz, birlikte çözelim.",
    },
  },
} satisfies DictionaryArea;
