// The Google Play listing text: a read-only run that reads the spec and the code and writes the
// three parts of the listing, grounded in what the product really does.

import { runAgent } from "../agent/runner";
import { type Lang, bullets, pick } from "./format";

export const listingTurns = 10;

export function storeListingPrompt(lang: Lang): string {
  return pick(
    lang,
    [
      "Bu klasördeki ürün için Google Play mağaza metnini yaz. `NIRAB-SPEC.md` dosyasını ve kodu oku; hiçbir şeyi değiştirme.",
      "",
      "Kullanıcılar için pazarlama metni yaz: faydaya odaklı, abartısız. Tam olarak şu üç Markdown başlığı, bu sırayla ve başka başlık olmadan:",
      bullets([
        "`## Uygulama adı` (en fazla 30 karakter)",
        "`## Kısa açıklama` (en fazla 80 karakter)",
        "`## Tam açıklama` (en fazla 4.000 karakter)",
      ]),
      "",
      bullets([
        "Ürünün kendi dilinde yaz.",
        "Spec'teki gerçek özelliklere dayan.",
        "Tam açıklamada: bir-iki cümlelik değer önerisi, kısa maddeli bir özellik listesi ve kimin için olduğu.",
        "Sayı uydurma; Play politikasını çiğneyen ifadeler kullanma (indirme çağrıları, yıldız puanları, sahte yorumlar gibi).",
        "Yalnızca Markdown belgesini çıktı olarak ver.",
      ]),
    ].join("\n"),
    [
      "Write the Google Play store listing for the product in this folder. Read `NIRAB-SPEC.md` and the code; do not change anything.",
      "",
      "Write marketing copy for users: benefit-focused, no hype. Exactly these three Markdown headings, in this order and no others:",
      bullets([
        "`## App name` (at most 30 characters)",
        "`## Short description` (at most 80 characters)",
        "`## Full description` (at most 4,000 characters)",
      ]),
      "",
      bullets([
        "Write in the product's own language.",
        "Ground it in the spec's real features.",
        "In the full description: a one-to-two-sentence value proposition, a short bulleted feature list, and who it is for.",
        "Do not invent numbers; avoid phrasing that breaks Play policy (such as calls to download, star ratings or fake reviews).",
        "Output only the Markdown document.",
      ]),
    ].join("\n"),
  );
}

export const listingFailedText = { tr: "Mağaza metni üretilemedi.", en: "Could not generate store listing." };

// `onCost` hears what the run reported, a failed run's too.
export async function runStoreListing(projectDir: string, lang: Lang, onCost?: (costUsd: number) => void): Promise<string> {
  const result = await runAgent(storeListingPrompt(lang), { scope: "read-only", cwd: projectDir, maxTurns: listingTurns });
  if (onCost && (result.costUsd ?? 0) > 0) onCost(result.costUsd ?? 0);
  const text = result.ok ? result.text.trim() : "";
  if (!text) throw new Error(result.error || pick(lang, listingFailedText.tr, listingFailedText.en));
  return text;
}
