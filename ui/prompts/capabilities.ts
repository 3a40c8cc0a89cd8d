// What the application can and cannot build. One catalogue serves both the founder-facing
// capability list and the spec prompt's honesty gate, so the two can never disagree.

import { type Lang, isTurkish } from "./format";

export interface LocalText {
  tr: string;
  en: string;
}

export interface Capability {
  key: string;
  category: string;
  title: LocalText;
  desc: LocalText;
}

export const capabilityCatalogue: readonly Capability[] = [
  {
    key: "build",
    category: "build",
    title: { tr: "Çalışan uygulama kurma", en: "Building a working app" },
    desc: {
      tr: "Bir-iki cümlelik fikrini alıp tarayıcıda çalışan gerçek bir uygulama kurar; telefona da kurulabilir.",
      en: "Turns your one-or-two-sentence idea into a real app that runs in the browser; installable on phones too.",
    },
  },
  {
    key: "maintain",
    category: "build",
    title: { tr: "Sürekli geliştirme", en: "Ongoing improvement" },
    desc: {
      tr: "Söylediğin değişiklikleri yapar, ürünü yaşatır — bir kerelik demo değil, sürdürülen gerçek ürün.",
      en: "Makes the changes you ask for and keeps the product alive — not a one-off demo, a maintained real product.",
    },
  },
  {
    key: "data",
    category: "data",
    title: { tr: "Veri tabanı", en: "Database" },
    desc: {
      tr: "Kayıtları güvenle saklar (kullanıcılar, ürünler, mesajlar, siparişler…) — kendi yönetilen veri tabanı.",
      en: "Safely stores records (users, products, messages, orders…) — its own managed database.",
    },
  },
  {
    key: "auth",
    category: "auth",
    title: { tr: "Kullanıcı girişi", en: "User sign-in" },
    desc: {
      tr: "E-posta ile üyelik ya da üye olmadan misafir girişi (oyun/anket/sepet için).",
      en: "Email sign-up, or guest access without an account (for games/polls/carts).",
    },
  },
  {
    key: "payments",
    category: "payments",
    title: { tr: "Ödeme ve abonelik", en: "Payments & subscriptions" },
    desc: {
      tr: "Ücretli/premium özellik ve abonelik tahsil eder — senin Stripe hesabınla.",
      en: "Collects payments for paid/premium features and subscriptions — with your own Stripe account.",
    },
  },
  {
    key: "files",
    category: "files",
    title: { tr: "Dosya ve görsel yükleme", en: "File & image upload" },
    desc: {
      tr: "Kullanıcılar fotoğraf, belge ve dosya yükleyebilir.",
      en: "Users can upload photos, documents and files.",
    },
  },
  {
    key: "multiplayer",
    category: "multiplayer",
    title: { tr: "Sıra-tabanlı çok-oyunculu", en: "Turn-based multiplayer" },
    desc: {
      tr: "Aynı oturumda sırayla oynanan oyunlar — masa/kart/quiz/kelime.",
      en: "Games played in turns in the same session — board/card/quiz/word.",
    },
  },
  {
    key: "publish",
    category: "publish",
    title: { tr: "Yayınlama ve paylaşılabilir adres", en: "Publishing & a shareable link" },
    desc: {
      tr: "Tek adımda canlıya alır ve paylaşabileceğin bir web adresi verir.",
      en: "Goes live in one step and gives you a web link you can share.",
    },
  },
  {
    key: "domain",
    category: "domain",
    title: { tr: "Kendi alan adın", en: "Your own domain" },
    desc: {
      tr: "Uygulamayı kendi alan adına bağlar.",
      en: "Connects the app to your own domain name.",
    },
  },
  {
    key: "reliability",
    category: "reliability",
    title: { tr: "Test ve kendi-kendine düzeltme", en: "Testing & self-healing" },
    desc: {
      tr: "Yayına almadan önce test/inceleme yapar; canlıda bir şey bozulursa fark edip düzeltmeye çalışır.",
      en: "Tests and reviews before publishing; if something breaks in production it notices and tries to fix it.",
    },
  },
  {
    key: "package",
    category: "package",
    title: { tr: "Ürün dosyası", en: "Product dossier" },
    desc: {
      tr: "Spec + test raporu + mimari + geçmişi tek pakette — kalite ve şeffaflık kanıtı.",
      en: "Spec + test report + architecture + history in one pack — proof of quality and transparency.",
    },
  },
];

export const capabilityLimits: readonly { title: LocalText }[] = [
  {
    title: {
      tr: "Gerçek-zamanlı aksiyon/fizik/refleks çok-oyunculu oyun (otoriteli oyun sunucusu ister)",
      en: "Real-time action/physics/reflex multiplayer games (needs an authoritative game server)",
    },
  },
  {
    title: {
      tr: "Tarayıcı dışı native masaüstü uygulaması ya da doğrudan donanım/USB/IoT cihaz kontrolü",
      en: "A native desktop app outside the browser, or direct hardware/USB/IoT device control",
    },
  },
  {
    title: {
      tr: "Nirab’in barındırmadığı sürekli-çalışan özel sunucu süreci, yapay-zekâ model eğitimi, kripto düğüm ya da e-posta/SMS altyapısı",
      en: "An always-on custom server process, ML model training, crypto node, or email/SMS infrastructure Nirab doesn’t host",
    },
  },
  {
    title: {
      tr: "Fiziksel-dünya lojistiği (kargo, teslimat operasyonu vb.)",
      en: "Physical-world logistics (shipping, delivery operations, etc.)",
    },
  },
];

export const capabilityCore: LocalText = {
  tr: "tarayıcıda çalışan, telefona da kurulabilen (PWA) tek-sayfalık bir web uygulaması",
  en: "a single-page web app that runs in the browser and is installable on phones (PWA)",
};

export const projectTypes = ["web", "mobile", "game", "site"] as const;
export type ProjectType = (typeof projectTypes)[number];

export function capabilitySentence(lang: Lang): string {
  if (isTurkish(lang)) {
    return (
      "Nirab'in KURABİLDİĞİ: " +
      capabilityCore.tr +
      "; ayrıca şunlar: " +
      capabilityCatalogue.map((item) => item.title.tr).join("; ") +
      ". Nirab'in KURAMADIĞI (bu mimarinin DIŞI): " +
      capabilityLimits.map((item) => item.title.tr).join("; ") +
      "."
    );
  }
  return (
    "Nirab CAN build: " +
    capabilityCore.en +
    "; plus: " +
    capabilityCatalogue.map((item) => item.title.en).join("; ") +
    ". Nirab CANNOT build (outside this architecture): " +
    capabilityLimits.map((item) => item.title.en).join("; ") +
    "."
  );
}
