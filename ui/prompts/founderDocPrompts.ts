// The founder's papers: the business case, the pricing suggestion and the market brief, each
// written by a run that reads the product folder and never changes it.

import { runAgent } from "../agent/runner";
import { readPricingAnswer, type PricingPlan } from "./pricing";
import { type Lang, bullets, pick } from "./format";

export const businessCaseTurns = 10;
export const pricingTurns = 10;
export const marketBriefTurns = 22;

const reviewTr = "Bu klasördeki ürünü salt okunur incele: `NIRAB-SPEC.md` dosyasını ve kodu oku, ürünün gerçekte ne yaptığını anla. Hiçbir şeyi değiştirme.";
const reviewEn = "Review the product in this folder read-only: read `NIRAB-SPEC.md` and the code and understand what the product really does. Do not change anything.";

export function businessCasePrompt(lang: Lang): string {
  return pick(
    lang,
    [
      reviewTr,
      "",
      "Teknik bilgisi olmayan bir kurucunun yatırımcılara götürebileceği bir iş vakası belgesi yaz: iş dilinde, açık, abartısız.",
      "",
      "Bölümler, bu sırayla ikinci düzey Markdown başlıkları olarak:",
      bullets([
        "Problem",
        "Çözüm",
        "Hedef kullanıcı (ICP)",
        "İş modeli",
        "Fiyatlandırma önerisi",
        "Pazara açılma (GTM) — ilk 100 kullanıcı",
        "Rekabet özeti",
        "Yatırım talebi (ne kadar, ne için)",
      ]),
      "",
      "Kurallar:",
      bullets([
        "Bu ürüne ve spec'indeki özelliklere dayan; genel ya da yer tutucu metin yazma.",
        "Sayı uydurma; tahminleri \"(varsayım)\" diye işaretle.",
        "Doğrulanmamış pazar ya da gelir iddialarına \"_Bunlar tahmindir; doğrula._\" notunu ekle.",
        "Yalnızca Markdown belgesini çıktı olarak ver; giriş ya da kapanış cümlesi yazma.",
      ]),
    ].join("\n"),
    [
      reviewEn,
      "",
      "Write a business-case document a non-technical founder could take to investors: in business language, clear, without hype.",
      "",
      "Sections, in this order, as second-level Markdown headings:",
      bullets([
        "Problem",
        "Solution",
        "Target user (ICP)",
        "Business model",
        "Pricing suggestion",
        "Go-to-market — first 100 users",
        "Competitive snapshot",
        "The ask (how much, for what)",
      ]),
      "",
      "Rules:",
      bullets([
        "Ground it in this product and its spec's features; no generic or placeholder text.",
        "Invent no numbers; mark estimates \"(assumption)\".",
        "Add the note \"_These are estimates; verify._\" to unverified market or revenue claims.",
        "Output only the Markdown document, with no preamble or closing remark.",
      ]),
    ].join("\n"),
  );
}

export function pricingPrompt(lang: Lang): string {
  const schema = [
    "{",
    '  "model": "subscription" | "freemium" | "usage" | "one_time",',
    '  "currency": "usd" | "eur" | "try",',
    '  "tiers": [{ "name": "…", "monthly": 0, "yearly": null, "blurb": "…", "recommended": false }],',
    '  "rationale": "…"',
    "}",
  ].join("\n");
  return pick(
    lang,
    [
      `${reviewTr} Hedef kullanıcıyı da anla.`,
      "",
      "Yalnızca JSON olarak bir fiyatlandırma önerisi üret, bu şemayla:",
      schema,
      "",
      bullets([
        "`monthly`: ana para biriminde bir sayı, ücretsiz = 0; `yearly`: bir sayı ya da null; `blurb`: kısa.",
        "`rationale`: iş dilinde iki-dört cümlelik gerekçe.",
      ]),
      "",
      "Kurallar:",
      bullets([
        "Bu ürüne dayan.",
        "İki ya da üç katman; tam olarak bir katman önerilen (`recommended: true`).",
        "Uydurma pazar verisi olmadan gerçekçi tutarlar.",
        "Para birimini ürünün kitlesine göre seç; belirsizse \"usd\".",
        "Gerekçede fiyatların doğrulanması gereken tahminler olduğunu söyle.",
      ]),
    ].join("\n"),
    [
      `${reviewEn} Also understand the target user.`,
      "",
      "Produce a pricing recommendation as JSON only, in this schema:",
      schema,
      "",
      bullets([
        "`monthly`: a number in major units, free = 0; `yearly`: a number or null; `blurb`: short.",
        "`rationale`: two to four sentences of business-language reasoning.",
      ]),
      "",
      "Rules:",
      bullets([
        "Ground it in this product.",
        "Two or three tiers; exactly one tier recommended (`recommended: true`).",
        "Realistic amounts without invented market data.",
        "Choose the currency for the product's audience; \"usd\" when unclear.",
        "Say in the rationale that the prices are estimates to be validated.",
      ]),
    ].join("\n"),
  );
}

export function marketBriefPrompt(lang: Lang): string {
  return pick(
    lang,
    [
      "Bu klasördeki ürünü salt okunur oku (`NIRAB-SPEC.md` ve kod). Hiçbir şeyi değiştirme.",
      "",
      "Maliyet için en fazla 5 web aramasıyla kısa bir pazar ve rakip araştırması yap.",
      "",
      "İş dilinde bir Markdown özeti yaz, şu bölümlerle:",
      bullets([
        "Pazar: girdiği pazar, kabaca büyüklüğü ya da eğilimi; sayıları \"(tahmin)\" diye işaretle.",
        "Rakipler: üç ila altı rakip, her biri ad — konumlanma — fiyat algısı — kaynak bağlantısı.",
        "Boşluk & konumlandırma: ürünün farklılaşabileceği iki ila dört madde.",
      ]),
      "",
      "Kurallar:",
      bullets([
        "Bu ürüne dayan.",
        "Her bulgu için bir kaynak bağlantısı ver.",
        "Belirsiz sayı ve iddiaları \"(tahmin)\" diye işaretle.",
        "\"_Bunlar tahmindir; karar öncesi doğrula._\" ile bitir.",
        "Yalnızca Markdown'u çıktı olarak ver.",
      ]),
    ].join("\n"),
    [
      "Read the product in this folder read-only (`NIRAB-SPEC.md` and the code). Do not change anything.",
      "",
      "Do a short market and competitor research on the web with at most 5 web searches, for cost.",
      "",
      "Write a business-language Markdown brief with these sections:",
      bullets([
        "Market: the market it enters, its rough size or trend; mark numbers \"(estimate)\".",
        "Competitors: three to six, each as name — positioning — price sense — source link.",
        "Gap & positioning: two to four bullets where the product can differ.",
      ]),
      "",
      "Rules:",
      bullets([
        "Ground it in this product.",
        "Give a source link for every finding.",
        "Mark uncertain numbers or claims \"(estimate)\".",
        "End with \"_These are estimates; validate before deciding._\"",
        "Output only the Markdown.",
      ]),
    ].join("\n"),
  );
}

export const businessCaseFailedText = { tr: "İş vakası üretilemedi.", en: "Could not generate business case." };
export const pricingFailedText = { tr: "Fiyat önerisi üretilemedi.", en: "Could not generate pricing." };
export const marketBriefFailedText = { tr: "Pazar özeti üretilemedi.", en: "Could not generate market brief." };

// Told what a paper's run cost, so the build's running cost includes the founder's papers.
export type RunCostListener = (costUsd: number) => void;

// `signal` stops the paper's run (the Stop of the line that waits for it); a run stopped or past
// its time limit fails with the runner's own error.
async function runDocument(
  prompt: string,
  projectDir: string,
  scope: "read-only" | "research",
  maxTurns: number,
  failed: string,
  onCost?: RunCostListener,
  signal?: AbortSignal,
): Promise<string> {
  const result = await runAgent(prompt, { scope, cwd: projectDir, maxTurns, ...(signal ? { signal } : {}) });
  // A failed run may have spent money too.
  if (onCost && (result.costUsd ?? 0) > 0) onCost(result.costUsd ?? 0);
  const text = result.ok ? result.text.trim() : "";
  if (!text) throw new Error(result.error || failed);
  return text;
}

export function runBusinessCase(projectDir: string, lang: Lang, onCost?: RunCostListener, signal?: AbortSignal): Promise<string> {
  const failed = pick(lang, businessCaseFailedText.tr, businessCaseFailedText.en);
  return runDocument(businessCasePrompt(lang), projectDir, "read-only", businessCaseTurns, failed, onCost, signal);
}

export async function runPricing(projectDir: string, lang: Lang, onCost?: RunCostListener, signal?: AbortSignal): Promise<PricingPlan> {
  const failed = pick(lang, pricingFailedText.tr, pricingFailedText.en);
  const text = await runDocument(pricingPrompt(lang), projectDir, "read-only", pricingTurns, failed, onCost, signal);
  return readPricingAnswer(text);
}

export function runMarketBrief(projectDir: string, lang: Lang, onCost?: RunCostListener, signal?: AbortSignal): Promise<string> {
  const failed = pick(lang, marketBriefFailedText.tr, marketBriefFailedText.en);
  return runDocument(marketBriefPrompt(lang), projectDir, "research", marketBriefTurns, failed, onCost, signal);
}
