// Texts of the Grow tab: payments, service keys and custom-domain buttons, and the phone-app
// section with Android packaging and the store content.

import type { DictionaryArea } from "../types";

export default {
  payments: {
    enableCta: "Ödemeleri aç",
  },
  serviceSecrets: {
    cta: "Servis anahtarlarını gir ({{count}})",
  },
  domain: {
    cta: "Özel alan adı bağla",
  },
  build: {
    native: {
      title: "Telefon uygulaması (Android)",
      hint: "Ürününü bir Android uygulamasına dönüştür: önce telefonunda denemek için bir test paketi, sonra Google Play için imzalı paket.",
      groupPackage: "Uygulama paketi",
      ctaApk: "Test paketi oluştur",
      ctaAab: "Play Store paketini oluştur",
      packaging: "Oluşturuluyor…",
      cancel: "Durdur",
      reveal: "Klasörü aç",
      guide: "Yükleme rehberi",
      groupStore: "Mağaza içeriği",
      listing: "Mağaza metnini oluştur",
      listingBusy: "Mağaza metni yazılıyor…",
      shots: "Mağaza ekran görüntülerini al",
      shotsBusy: "Ekran görüntüleri alınıyor…",
      icon: "Uygulama simgesini hazırla (512)",
      iconBusy: "Simge hazırlanıyor…",
      feature: "Öne çıkan görseli oluştur (1024×500)",
      featureBusy: "Öne çıkan görsel oluşturuluyor…",
      assetsReveal: "Mağaza dosyaları klasörünü aç",
      readyApk: "Test paketin hazır: app-debug.apk dosyasını telefonuna kopyalayıp kurabilirsin.",
      readyAab: "İmzalı Play Store paketin hazır: app-release.aab dosyasını Play Console'a yükleyebilirsin.",
      error: "Android paketini oluşturamadım. Tekrar deneyebilirsin.",
      installStudio: "Android Studio'yu indir",
      recheck: "Kurdum, tekrar dene",
      sdkForce: "Yine de dene",
      listingError: "Mağaza metnini oluşturamadım. Tekrar deneyebilirsin.",
      listingReady: "Mağaza metnin hazır ve store-assets/play-listing.md dosyasına kaydedildi.",
      listingReadyNoFile: "Mağaza metnin hazır ama dosyaya kaydedilemedi; aşağıdan kopyalayabilirsin.",
      shotsReady: "Farklı ekranlardan {{n}} telefon ekran görüntüsü hazır.",
      shotsReadyOne: "Uygulamanın tek bir ekranı var; ondan {{n}} telefon ekran görüntüsü hazır.",
      shotsNoPreview: "Ekran görüntüleri çalışan önizlemeden alınır: önce önizlemeyi başlat.",
      shotsNoTool: "Ekran görüntüsü almak için bilgisayarında Chrome/Chromium gerekiyor; kurulu görünmüyor.",
      shotsError: "Ekran görüntülerini alamadım. Tekrar deneyebilirsin.",
      iconReady: "512×512 uygulama simgesi hazır.",
      iconNotFound: "Üründe 512×512 bir simge bulamadım. Simgeyi Play Console'da elle de ekleyebilirsin.",
      iconError: "Uygulama simgesini hazırlayamadım. Tekrar deneyebilirsin.",
      featureReady: "1024×500 öne çıkan görsel hazır.",
      featureError: "Öne çıkan görseli oluşturamadım. Tekrar deneyebilirsin.",
    },
  },
} satisfies DictionaryArea;
