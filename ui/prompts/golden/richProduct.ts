// One rich product in each language, the input of the checked-in scaffold prompts: a turn-based
// word game with guests, uploads, payments, an admin panel, a reference image, a brand kit and a
// web reference. Every conditional block of the scaffold prompt is switched on.

import type { ScaffoldInput } from "../scaffoldPrompt";

const folder = "/home/founder/NirabProjects/kelime-duellosu-3v28";

function block(entities: string[], plan: string[]): string {
  return `\`\`\`json\n${JSON.stringify({
    backend: true,
    entities,
    storage: true,
    payments: true,
    archetype: "game",
    pwa: true,
    multiplayer: true,
    admin: true,
    adminEmail: "Moderator@WordDuel.example",
    auth: ["anonymous", "email"],
    feasibility: "full",
    feasibilityNote: "",
    plan,
  })}\n\`\`\``;
}

const planEn = [
  "Set up the word board and the game rules",
  "Let players create a room and invite a friend with a code",
  "Play turns live with a clear turn indicator",
  "Add the paid premium word packs",
  "Give the founder an admin panel for rooms and players",
];

const planTr = [
  "Kelime tahtasını ve oyun kurallarını kur",
  "Oyuncuların oda kurup bir arkadaşını kodla davet etmesini sağla",
  "Sıra göstergesiyle canlı sırayla oyna",
  "Ücretli premium kelime paketlerini ekle",
  "Founder'a odalar ve oyuncular için bir yönetim paneli ver",
];

const specEn = `# Word Duel

**Summary:** A turn-based word game for two players who take turns on a shared board, in the browser and on the phone.

**Target user:** Friends and families who want a quick, friendly word match.

**Core features (MVP):**
- Create a room and share a join code
- Take turns placing words; the server checks every move
- Live board, turn indicator and winner screen
- Premium word packs as a one-time purchase
- Upload a profile picture
- An admin panel to moderate rooms and players

**Technology:** A single-page web app with React + Vite, with a managed database and sign-in.

**Out of scope:** Real-time reflex modes, tournaments, chat.

${block(["room", "move", "word pack"], planEn)}`;

const specTr = `# Kelime Düellosu

**Özet:** İki oyuncunun ortak bir tahtada sırayla oynadığı, tarayıcıda ve telefonda çalışan bir kelime oyunu.

**Hedef kullanıcı:** Hızlı ve keyifli bir kelime maçı isteyen arkadaşlar ve aileler.

**Çekirdek özellikler (MVP):**
- Oda kur ve katılma kodunu paylaş
- Sırayla kelime yerleştir; sunucu her hamleyi denetler
- Canlı tahta, sıra göstergesi ve kazanan ekranı
- Tek seferlik satın almayla premium kelime paketleri
- Profil fotoğrafı yükleme
- Odaları ve oyuncuları denetlemek için bir yönetim paneli

**Teknoloji:** React + Vite ile tek-sayfalık bir web uygulaması; yönetilen veri tabanı ve giriş.

**Kapsam dışı:** Gerçek zamanlı refleks modları, turnuvalar, sohbet.

${block(["oda", "hamle", "kelime paketi"], planTr)}`;

const research = `(A) DESIGN AND LAYOUT
- Hero with the game board on the right and one call to action
- Three feature cards in a row, then testimonials
- Warm, playful tone; cream background with a deep green accent
- Rounded display type for headings, a clean sans for body text

(B) CONTENT
- Name: Word Duel Club
- Tagline: "Two players, one board, endless words."`;

function input(spec: string, plan: string[]): ScaffoldInput {
  return {
    spec,
    backend: { url: "", anonKey: "", entities: JSON.parse(spec.slice(spec.indexOf("{"), spec.lastIndexOf("}") + 1)).entities, storage: true, payments: true },
    archetype: "game",
    pwa: true,
    multiplayer: true,
    referenceImages: [`${folder}/.nirab/reference-1.png`],
    brandImages: [`${folder}/.nirab/brand/logo.svg`, `${folder}/.nirab/brand/palette.png`],
    partial: false,
    plan,
    research,
  };
}

export const richProduct: Record<"en" | "tr", ScaffoldInput> = {
  en: input(specEn, planEn),
  tr: input(specTr, planTr),
};
