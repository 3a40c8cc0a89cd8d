// Texts of the interface shell: document title, update banner, preferences bar, crash screen,
// support dialog and OS notifications.

import type { DictionaryArea } from "../types";

export default {
  meta: {
    title: "Nirab",
  },
  update: {
    available: "Yeni sürüm hazır ({{version}})",
    install: "Güncelle",
    installing: "Güncelleniyor…",
    errorManual: "Bu kurulum kendini güncelleyemedi — yeni sürümü indir",
    download: "İndir",
    linuxIntro: "Linux’ta terminalden güncelle — komutu kopyala, terminale yapıştır, Enter’a bas (yönetici parolanı ister):",
    debLabel: "Ubuntu / Debian / Mint:",
    copy: "Kopyala",
    copied: "Kopyalandı ✓",
    otherFormats: "Başka dağıtım / format (AppImage · Fedora .rpm) →",
    notifTitle: "Nirab güncellemesi hazır",
    notifBody: "Yeni sürüm indirilmeye hazır. Güncellemek için Nirab’e dön.",
  },
  preferences: {
    theme: {
      light: "Gündüz",
      dark: "Gece",
      system: "Sistem",
      toggle: "Temayı değiştir",
    },
    fontSize: {
      label: "Yazı boyutu",
      decrease: "Yazıyı küçült",
      increase: "Yazıyı büyüt",
      reset: "Varsayılan boyut",
    },
    locale: {
      label: "Dil",
    },
  },
  // A view whose code is still on its way (a few milliseconds).
  lazyView: {
    loading: "Yükleniyor…",
  },
  footer: {
    phase: "Nirab — erken erişim",
  },
  crash: {
    title: "Beklenmedik bir sorun oldu",
    body: "Nirab'de bir aksaklık çıktı. Endişelenme — işin kaydedildi. Uygulamayı yeniden başlatınca kaldığın yerden devam edebilirsin.",
    restart: "Yeniden başlat",
  },
  viewRestart: {
    notice: "Görünüm beklenmedik biçimde kapandı ve yeniden başlatıldı. Çalışmaların duruyor.",
    dismiss: "Kapat",
  },
  support: {
    title: "Destek",
    intro: "Takıldığın bir şey mi var? Kısaca yaz, birlikte çözelim. Ne yapmaya çalıştığını ve ne olduğunu anlatman yeterli — teknik bir şey bilmene gerek yok.",
    sendMail: "E-posta gönder",
    copyAddress: "Adresi kopyala",
    copied: "Kopyalandı",
    mailOpened: "E-posta uygulaman açıldı — mesajı yazıp gönderebilirsin.",
    mailFailed: "E-posta uygulaman açılamadı. Adresi kopyalayıp kullandığın posta hizmetinden (Gmail, Outlook…) yazabilirsin.",
    openPage: "Destek sayfasını aç",
    pageHint: "Sık karşılaşılan durumlar ve çözümleri.",
  },
  notify: {
    ready: {
      title: "Ürünün hazır",
      body: "Nirab'e dön, çalışan ürününe bakabilirsin.",
    },
    held: {
      title: "Bir düzeltme kararını bekliyor",
      body: "Nirab'e dön ve ona bak — sen karar verene kadar hiçbir parçası çalışmaz.",
    },
    failed: {
      title: "Bir şey takıldı",
      body: "Nirab'e dön — ne olduğunu ve ne yapabileceğini anlattım.",
    },
    "needs-approval": {
      title: "Planın hazır",
      body: "Onayını bekliyorum — Nirab'e dönüp bir bakman yeterli.",
    },
    published: {
      title: "Ürünün yayında",
      body: "Adresi Nirab'de görebilirsin.",
    },
    "publish-failed": {
      title: "Yayınlayamadım",
      body: "Nirab'e dön, birlikte bakalım.",
    },
    publishedAt: "Adres: {{host}}",
  },
} satisfies DictionaryArea;
