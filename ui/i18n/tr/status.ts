// Texts of the Status tab: the checkup of the live product and the admin-panel entry.

import type { DictionaryArea } from "../types";

export default {
  build: {
    checkup: {
      title: "Ürününün durumu",
      run: "Ürünümü kontrol et",
      running: "Kontrol ediliyor…",
      fix: "Düzelt",
      fixing: "Düzeltiliyor…",
      failed: "Kontrolü çalıştıramadım. Birazdan tekrar dene; sürerse Destek’e yaz.",
      repairFailed: "Düzeltmeyi tamamlayamadım. Tekrar dene; sürerse Destek’e yaz.",
      repairDone: "Düzeltildi — aşağıdaki durum güncel.",
      verdictOkButErrors: "Kontroller geçti, ama canlı ürününde son 7 günde {{count}} hata kaydedildi. Ayrıntılar aşağıda, Ürün sağlığı bölümünde.",
      verdictOk: "Her şey yolunda görünüyor.",
      verdictWarn: "Bakman gereken bir şey var.",
      verdictUnknown: "Bazı şeyleri kontrol edemedim.",
      unknownNote: "Kontrol edemediğim bir şeye “yolunda” demem; birazdan tekrar dene.",
      checkedAt: "Son kontrol: {{when}}",
      f: {
        published: {
          ok: "Ürünün yayında.",
          warn: "Ürünün henüz yayında değil.",
          unknown: "Yayında olup olmadığını kontrol edemedim.",
        },
        live_health: {
          ok: "Ürünün açılıyor ve yanıt veriyor.",
          warn: "Ürünün yayında görünüyor ama açılmıyor — ziyaretçiler hata görüyor.",
          unknown: "Ürününün açılıp açılmadığını kontrol edemedim.",
        },
        backend_ready: {
          ok: "Ürününün veri tabanı hazır.",
          warn: "Ürününün veri tabanı şu an hazır değil — veriler ve giriş çalışmayabilir.",
          unknown: "Veri tabanının durumunu kontrol edemedim.",
        },
        signup_confirm: {
          ok: "Kaydolanların e-postası doğrulanıyor.",
          warn: "Kayıtta e-posta doğrulaması kapalı görünüyor — başkası senin adresinle kaydolabilir.",
          unknown: "Kayıt ayarını kontrol edemedim.",
        },
        email_setup: {
          ok: "Ürünün e-posta gönderebiliyor.",
          warn: "Ürünün e-posta gönderemiyor — kaydolanlara onay e-postası gitmeyecek.",
          unknown: "E-posta kurulumunu kontrol edemedim.",
        },
        email_quota: {
          ok: "E-posta gönderme kotası yeterli.",
          warn: "Saatlik e-posta kotan çok düşük — birkaç kayıttan sonra onay e-postası hiç gönderilmiyor.",
          unknown: "E-posta kotasını kontrol edemedim.",
        },
        link_address: {
          ok: "E-postalardaki bağlantılar ürününün adresine gidiyor.",
          warn: "E-postalardaki onay bağlantıları yanlış adrese gidiyor — tıklayanlar ürününe ulaşamıyor.",
          unknown: "Bağlantı adresini kontrol edemedim.",
        },
        stranded_users: {
          ok: "Gönderemediğimiz bir onay e-postasını bekleyen kimse yok.",
          warn: "Kaydolan bazı kişilere onay e-postası HİÇ gönderilmedi — ürününe giremiyorlar. E-posta gönderimin düzeldiyse giriş ekranındaki “onay e-postasını yeniden gönder” ile ya da yeniden kaydolarak girebilirler.",
          unknown: "Kullanıcılarını kontrol edemedim.",
        },
      },
    },
    admin: {
      prompt: "Ürününün bir yönetim paneli var. Girmek için tıkla — Nirab seni otomatik olarak yönetici yapar.",
      open: "🛠 Yönetim panelini aç",
      opening: "Hazırlanıyor…",
      hint: "Tarayıcında, oturumun açık olarak açılır; e-posta ya da şifre gerekmez.",
      needRun: "Önce ürününü çalıştır (önizleme) ya da yayına al — sonra yönetici girişini açabilirim.",
      failed: "Yönetici girişini hazırlayamadım — birazdan tekrar dene.",
    },
  },
} satisfies DictionaryArea;
