// Texts of the account area: the usage-policy gate, the account panel with its own-key panel, and
// the cloud-sync indicator.

import type { DictionaryArea } from "../types";

export default {
  aup: {
    title: "Başlamadan önce",
    intro: "Nirab fikrini Claude ile ürüne dönüştürüyor. Claude’un kullanım kurallarına uymak ortak sorumluluğumuz. Kısaca:",
    points: [
      "Yasa dışı, zararlı ya da istismara dayalı ürün yok.",
      "Yüksek riskli alanlarda (sağlık, hukuk, finans) uzman incelemesi ve yapay zekâ kullanıldığının açıkça belirtilmesi gerekir.",
      "Oluşturduğun ürünün nasıl kullanıldığından sen sorumlusun.",
    ],
    readFull: "Politikanın tamamını oku (Anthropic AUP)",
    accept: "Kabul ediyorum, başlayalım",
  },
  account: {
    title: "Hesap",
    balance: "Bakiye",
    balanceRetry: "Tekrar dene",
    addCredits: "Kredi ekle",
    byokAiNote: "Yapay zekâ kendi Anthropic anahtarınla çalışıyor.",
    agentLoginNote:
      "Yapay zekâ kodlama asistanının kendi oturumuyla çalışıyor. Asistan ürününün üzerinde çalışırken bu oturum ürününün kodunun erişebileceği yerde olur. Nirab hesabı ya da kendi anahtarın ise dışarıda, ürününün kodunun erişemeyeceği yerde tutulur.",
    signOut: "Bağlantıyı kes",
    support: "Destek ve yardım",
    telemetry: {
      label: "Ürün oluşturma takılırsa tanı imzası gönder",
      hint: "Fikrinden, kodundan ya da hatalarından hiçbir şey gönderilmez; yalnızca sayaçlardan ve hesabına bağlı bir özetten oluşan, içerik taşımayan bir takılma imzası gider.",
    },
    byok: {
      badge: "Anahtar bağlı",
      connected: "Kendi Anthropic anahtarınla bağlısın. Ürün oluşturmanın maliyeti doğrudan Anthropic hesabına yansır.",
      disconnect: "Anahtarı kaldır",
      disconnectHint: "Anahtarı kaldırırsan yapay zekâ Nirab hesabının kredileriyle (ücretli) çalışmaya geçer.",
      prompt: "Kendi Anthropic anahtarınla bağlan",
      placeholder: "sk-ant-…",
      connect: "Bağlan",
      invalid: "Bu bir Anthropic anahtarına benzemiyor — anahtar sk-ant- ile başlamalı.",
      saveFailed: "Anahtar kaydedilemedi. Tekrar dene; sürerse bu cihazın izinlerini ve diskini kontrol et.",
      hint: "API anahtarını Anthropic Console’da oluştur. Ürün oluşturmanın maliyeti doğrudan Anthropic hesabına yansır; anahtarın yalnızca bu cihazda saklanır.",
      steps: {
        toggle: "Anahtarı nasıl alırım? (3 adım)",
        hide: "Adımları gizle",
        s1: "1) Bir Anthropic hesabı aç",
        s2: "2) Ödeme yöntemi ve kredi ekle",
        s2warn: "Kredi olmadan anahtar çalışsa bile ürün oluşturma “yetersiz kredi” hatasıyla durur.",
        s3: "3) sk-ant- ile başlayan bir API anahtarı oluştur ve aşağıya yapıştır",
      },
    },
    managed: {
      divider: "ya da bir Nirab hesabı bağla",
    },
    signedOut: {
      prompt: "Nirab hesabını bağla",
      browserConnect: "Tarayıcıyla bağlan",
      browserHint: "Tarayıcında giriş yap; bağlantı kendiliğinden tamamlanır.",
      waiting: "Tarayıcında giriş yapmanı bekliyorum…",
      linkHint: "Tarayıcı açılmadı mı? Bu adresi kopyalayıp tarayıcına yapıştır:",
      openFailed: "Tarayıcını açamadım. Bu adresi kopyalayıp tarayıcına yapıştır:",
      copyLink: "Kopyala",
      linkCopied: "Kopyalandı ✓",
      pasteToggle: "Gelişmiş: erişim kodunu (token) yapıştır",
      placeholder: "Nirab erişim kodunu (token) yapıştır",
      connect: "Bağlan",
      saveFailed: "Hesap bağlantısı bu bilgisayara kaydedilemedi. Tekrar dene; sürerse bu cihazın izinlerini ve diskini kontrol et.",
    },
    adopt: {
      title: "Hesabımdaki ürünler",
      body: "Başka bir bilgisayarda oluşturduğun ürünler hesabına kaydedilir; buradan görebilirsin.",
      cta: "Ürünlerimi göster",
      working: "Bakıyorum…",
      failed: "Şu an kontrol edemedim. Birazdan tekrar dene; sürerse Destek’e yaz.",
      signInFirst: "Önce Nirab hesabını bağla — ürünlerin oraya kaydediliyor.",
      empty: "Bu hesapta kayıtlı bir ürün bulamadım.",
      openLive: "canlı adres",
      notLive: "henüz yayında değil",
      filesNote: "Bu ürünlerin dosyaları onları oluşturduğun bilgisayarda. Buradan görebilirsin; birini değiştirmek için o bilgisayarı kullan.",
    },
  },
  sync: {
    idle: "Bulut eşitleme hazır",
    syncing: "Eşitleniyor…",
    synced: "Eşitlendi",
    lastSynced: "Eşitlendi · {{time}}",
    error: "Bulut beklemede",
    retry: "Şimdi dene",
    infoAria: "Bulut eşitleme nedir?",
    infoTitle: "Bulut eşitleme",
    infoBody: "Yalnızca projelerinin durumu eşitlenir, kodun asla; böylece projelerini mobil uygulamadan izleyip onaylayabilirsin. Ürünlerin hiçbir zaman bulutta oluşturulmaz. “Bulut beklemede” geçici bir gecikmedir; projelerin bu bilgisayarda güvende.",
  },
} satisfies DictionaryArea;
