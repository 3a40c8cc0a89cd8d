// The first run on a founder's idea: a short product spec in Markdown for the founder, ending in
// one fenced JSON block that every later step reads (backend, requirement blocks, the plan the
// founder watches, and an honest feasibility verdict against the capability catalogue).

import { type AgentRunResult, runAgent } from "../agent/runner";
import { capabilitySentence } from "./capabilities";
import { type Lang, isTurkish } from "./format";

const hints: Record<string, { tr: string; en: string }> = {
  web: {
    tr: "Founder tarayıcıda çalışan, masaüstü öncelikli arayüzü olan bir web uygulaması istiyor.",
    en: "The founder wants a web app that runs in the browser, with a desktop-first interface.",
  },
  mobile: {
    tr: "Founder mobil, kurulabilir bir uygulama istiyor: `pwa`'yı true yap ve dar bir ekran için dokunma öncelikli bir arayüz tasarla.",
    en: "The founder wants a mobile, installable app: set `pwa` to true and design a touch-first interface for a narrow screen.",
  },
  game: {
    tr: "Founder bir oyun istiyor: `archetype` game; merkezde bir oyun döngüsü ya da canvas, skor ve etkileşim.",
    en: "The founder wants a game: `archetype` game; a game loop or canvas, score and interaction at the centre.",
  },
  site: {
    tr: "Founder bir pazarlama ya da tanıtım sitesi istiyor: `archetype` landing; çoğunlukla statik; gerekmedikçe `backend` false.",
    en: "The founder wants a marketing or landing website: `archetype` landing; mostly static; `backend` false unless required.",
  },
};

export function projectTypeHint(lang: Lang, projectType: string | null | undefined): string {
  const hint = projectType && Object.hasOwn(hints, projectType) ? hints[projectType] : undefined;
  if (!hint) return "";
  return isTurkish(lang) ? hint.tr : hint.en;
}

const exampleEn =
  '{"backend":true,"entities":["listing","message"],"storage":true,"payments":true,"archetype":"marketplace","pwa":true,"multiplayer":false,"admin":false,"adminEmail":"","auth":["email"],"feasibility":"full","feasibilityNote":"","plan":["Set up the listings with photos and search","Add sign-up and sign-in for sellers and buyers","Let buyers message sellers about a listing","Take payments for featured listings","Make it installable on phones"]}';

const exampleTr =
  '{"backend":true,"entities":["ilan","mesaj"],"storage":true,"payments":true,"archetype":"marketplace","pwa":true,"multiplayer":false,"admin":false,"adminEmail":"","auth":["email"],"feasibility":"full","feasibilityNote":"","plan":["Fotoğraflı ve aranabilir ilan sayfalarını kur","Satıcılar ve alıcılar için kayıt ve giriş ekle","Alıcıların ilan hakkında satıcıya mesaj yazmasını sağla","Öne çıkan ilanlar için ödeme al","Telefona kurulabilir hale getir"]}';

export function specPrompt(lang: Lang, idea: string, projectType: string | null = null): string {
  const hint = projectTypeHint(lang, projectType);
  if (isTurkish(lang)) {
    return [
      `Bir founder şu fikri anlattı: "${idea}".${hint ? `\n\n${hint}` : ""}`,
      "Markdown ile kısa, net bir ürün spec'i yaz. Kod YAZMA ve dosya OLUŞTURMA. Spec şunları içerir:\n- tek cümlelik bir özet;\n- hedef kullanıcı;\n- 3–6 çekirdek özellik (MVP);\n- önerilen teknoloji (React + Vite ile basit, tek-sayfalık bir web uygulaması varsay);\n- ilk sürümün kapsamı dışında kalanlar.\nTeknik olmayan bir founder'ın anlayacağı sade bir dil; kısa ve kurulabilir.",
      `DÜRÜSTLÜK KAPISI (fizibilite): Kuramayacağı bir şeyi ASLA kurabileceğini söylemeyen dürüst bir mühendis gibi davran. ${capabilitySentence(lang)} Fikri buna göre DÜRÜSTÇE sınıflandır: tamamı kurulabiliyorsa "full", çoğu kurulabiliyor ama bazı parçaları bu mimarinin dışındaysa "partial", istenen çekirdek bu mimaride kurulamıyorsa "no". "partial" ve "no" için spec yine de kurulabilecek kapsamı anlatır ("no" için önerilen alternatif ürünü).`,
      [
        "ÇIKTI SÖZLEŞMESİ: spec'in EN SONUNA, arkasında başka hiçbir yorum olmadan, tek bir JSON nesnesi tutan `json` işaretli TEK bir çitli blok ekle. Anahtarlar:",
        "- `backend` (boolean): ürün kalıcı veri saklama ya da kullanıcı girişi gerektiriyorsa true; tamamen statik ya da tek seferlikse false.",
        "- `entities` (metin dizisi): varsa saklanacak ana veri türleri.",
        "- `storage` (boolean): kullanıcılar dosya ya da görsel yükleyecekse true.",
        "- `payments` (boolean): ücretli ya da abonelikli (premium) özellikler varsa true.",
        "- `archetype` (metin): `saas`, `marketplace`, `booking`, `social`, `content`, `game`, `landing`, `other` değerlerinden biri.",
        "- `pwa` (boolean): founder mobil, kurulabilir bir uygulama (kurulabilir bir web uygulaması) istiyorsa true.",
        "- `multiplayer` (boolean): bir oyun tek oturumda sırayla oynayan birkaç oyuncu gerektiriyorsa true (masa, kart, bilgi yarışması, kelime oyunları); o zaman `archetype` game ve `backend` true ZORUNLU; gerçek zamanlı refleks ya da aksiyon oyunları ve tek oyunculu oyunlar için false.",
        "- `admin` (boolean): YALNIZCA founder ürünün verisini açıkça yönetmek ya da denetlemek istiyorsa true (örnekler: kullanıcıları ya da ilanları yönetmek, içeriği onaylamak ve silmek, bir yönetim paneli); `backend` true gerektirir; yalnızca kullanıcıların olması yetmez.",
        "- `adminEmail` (metin): `admin` true ise founder'ın paneli yönetmek için verdiği e-posta adresi, değilse \"\".",
        "- `auth` (metin dizisi): giriş yöntemleri, `backend` false ise []: \"anonymous\" (kullanıcılar kayıt olmadan misafir olarak katılır: çok oyunculu oyunlar, misafir ödeme, girişsiz oylama) ve \"email\" (e-posta ve şifreli hesaplar); sıra-tabanlı çok oyunculu bir oyun [\"anonymous\"] gerektirir.",
        "- `feasibility` (metin): \"full\" (tamamı kurulabilir), \"partial\" (çoğu kurulabilir, bazı parçalar mimarinin dışında), \"no\" (istenen çekirdek bu mimaride kurulamaz).",
        "- `feasibilityNote` (metin): \"full\" için \"\"; \"partial\" ve \"no\" için sade iş diliyle bir iki cümle: neyin kurulamayacağı, neden ve kurulabilecek en yakın gerçek alternatif.",
        "- `plan` (metin dizisi): kurulumun yapacağı 3–7 teknik olmayan adımın sıralı listesi; her biri iş dilinde kısa bir cümle, kod, dosya ya da kütüphane adı olmadan; founder'a gösterilir.",
        `Örnek (tek satır):\n\`\`\`json\n${exampleTr}\n\`\`\``,
      ].join("\n"),
    ].join("\n\n");
  }
  return [
    `A founder described this idea: "${idea}".${hint ? `\n\n${hint}` : ""}`,
    "Write a short, clear product spec in Markdown. Do NOT write code and do NOT create files. The spec contains:\n- a one-sentence summary;\n- the target user;\n- 3 to 6 core features (the MVP);\n- the suggested technology (assume a simple single-page web app with React + Vite);\n- what is out of scope for the first version.\nPlain language that a non-technical founder understands; concise and buildable.",
    `HONESTY GATE (feasibility): Act as an honest engineer who NEVER claims to build what it cannot. ${capabilitySentence(lang)} Classify the idea HONESTLY against this: "full" when all of it can be built, "partial" when most can but some parts lie outside this architecture, "no" when the requested core cannot be built in this architecture. For "partial" and "no" the spec still describes the scope that can be built (for "no", the proposed alternative product).`,
    [
      "OUTPUT CONTRACT: at the very END of the spec, with NO other commentary after it, add exactly ONE fenced block marked `json` holding a single JSON object. The keys:",
      "- `backend` (boolean): true when the product needs persistent data storage or user sign-in; false when it is purely static or one-off.",
      "- `entities` (array of strings): the main data types to store, if any.",
      "- `storage` (boolean): true when users will upload files or images.",
      "- `payments` (boolean): true when there are paid or subscription (premium) features.",
      "- `archetype` (string): one of `saas`, `marketplace`, `booking`, `social`, `content`, `game`, `landing`, `other`.",
      "- `pwa` (boolean): true when the founder wants a mobile, installable app (an installable web app).",
      "- `multiplayer` (boolean): true when a game needs several players taking turns in one session (board, card, quiz, word games); then `archetype` game and `backend` true are REQUIRED; false for real-time reflex or action games and single-player games.",
      "- `admin` (boolean): true ONLY when the founder explicitly wants to manage or moderate the product's data (examples: manage users or listings, approve and delete content, an admin panel); requires `backend` true; merely having users is not enough.",
      "- `adminEmail` (string): the e-mail address the founder gave for managing the panel when `admin` is true, else \"\".",
      "- `auth` (array of strings): the sign-in methods, [] when `backend` is false: \"anonymous\" (users join as guests without signing up: multiplayer games, guest checkout, voting without login) and \"email\" (e-mail and password accounts); a turn-based multiplayer game requires [\"anonymous\"].",
      "- `feasibility` (string): \"full\" (all of it can be built), \"partial\" (most can, some parts lie outside the architecture), \"no\" (the requested core cannot be built in this architecture).",
      "- `feasibilityNote` (string): \"\" for \"full\"; for \"partial\" and \"no\", one or two sentences in plain business language: what cannot be built, why, and the nearest real alternative that can be built.",
      "- `plan` (array of strings): an ordered list of 3 to 7 non-technical steps that the build will carry out, each one short sentence in business language, without code, file or library names; it is shown to the founder.",
      `Example (one line):\n\`\`\`json\n${exampleEn}\n\`\`\``,
    ].join("\n"),
  ].join("\n\n");
}

export const specMaxTurns = 1;

export interface SpecRun {
  idea: string;
  cwd: string;
  projectType?: string | null;
}

// One read-only turn and no model option: the spec must not depend on a model the account lacks.
export function runSpec(lang: Lang, run: SpecRun): Promise<AgentRunResult> {
  return runAgent(specPrompt(lang, run.idea, run.projectType ?? null), {
    scope: "read-only",
    cwd: run.cwd,
    maxTurns: specMaxTurns,
  });
}
