// Texts of the investor share: the dialog that shares the founder package (and, when asked, a
// redacted copy of the code) with an investor under a private link, and its list of shares.

import type { DictionaryArea } from "../types";

export default {
  investor: {
    title: "Yatırımcıyla paylaş",
    intro: "Kurucu paketine özel bir bağlantı oluşturur: süresini sen belirlersin, istediğin an iptal edebilirsin ve kaç kez açıldığını görürsün. Yatırımcı paketi tarayıcıda okur. Kodun bilgisayarında kalır; yalnızca “Kaynak kodunu da paylaş” işaretliyse gizli bilgileri çıkarılmış bir kopyası yüklenir.",
    emailLabel: "Yatırımcının e-postası (isteğe bağlı)",
    emailPlaceholder: "yatirimci@ornek.com",
    emailHint: "Boş bırakırsan bağlantıya sahip herkes erişebilir.",
    ttlLabel: "Geçerlilik süresi",
    ttl7: "7 gün",
    ttl30: "30 gün",
    ttl90: "90 gün",
    ttlNever: "Süresiz",
    codeLabel: "Kaynak kodunu da paylaş",
    codeHint: "Kodunun bir kopyası paylaşımla birlikte yüklenir: anahtar, imza ve .env dosyaları hiç alınmaz, gizli değerler karartılır. Yatırımcı kodu gizlilik sözleşmesini kabul ettikten sonra tarayıcıda yalnızca okuyabilir.",
    codeUnavailable: "Bu projede kod paylaşımı kullanılamıyor.",
    create: "Paylaşım oluştur",
    creating: "Oluşturuluyor…",
    copy: "Bağlantıyı kopyala",
    copied: "Kopyalandı ✓",
    emailSent: "E-posta gönderildi ✓",
    createdHint: "Bu bağlantıyı yatırımcına gönder:",
    error: "Paylaşım oluşturulamadı — bağlantı ya da yoğunluk olabilir; tekrar dene.",
    listTitle: "Paylaşımların",
    loading: "Yükleniyor…",
    empty: "Henüz paylaşım yok.",
    publicLink: "Herkese açık bağlantı",
    codeTag: "+kod",
    status: {
      revoked: "İptal edildi",
      expired: "Süresi doldu",
      active: "Etkin",
    },
    viewCount: "{{n}} görüntülenme",
    revoke: "İptal et",
    revoking: "…",
    close: "Kapat",
  },
} satisfies DictionaryArea;
