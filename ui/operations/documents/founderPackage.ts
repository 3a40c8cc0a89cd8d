// The founder package: the papers an investor asks for, bound into one Markdown document.

import type { Lang } from "../../prompts/format";

export interface FounderPackageParts {
  businessCase: string | null;
  market: string | null;
  financial: string | null;
  dueDiligence: string | null;
  // The market brief describes the product before its latest change: it stays out, and the
  // package says why.
  marketOutdated?: boolean;
}

const packageText = {
  tr: {
    title: "# Kurucu Paketi",
    noFinancial: "_Finansal model yapılmadı. Pakete eklemek için finansal modeli açıp kendi değerlerini gir, sonra bu pakette “Yeniden oluştur”a bas._",
    marketOutdated: "_Pazar özeti ürünün son değişikliğinden önce yapıldığı için pakete eklenmedi. Pakete eklemek için pazar özetini yeniden oluştur, sonra bu pakette “Yeniden oluştur”a bas._",
    note: "_Bu paket ürünün iş-vakası, pazar/rakip özeti, finansal modeli ve teknik due-diligence belgesini bir araya getirir. Pazar ve finansal değerler tahmindir; yatırıma götürmeden doğrula._",
  },
  en: {
    title: "# Founder Package",
    noFinancial: "_No financial model was made. To add it, open the financial model and enter your own figures, then press “Regenerate” on this package._",
    marketOutdated: "_The market brief was made before the product's latest change, so it is left out. To add it, make the market brief again, then press “Regenerate” on this package._",
    note: "_This package combines the product business case, market/competitor brief, financial model, and technical due-diligence. Market and financial figures are estimates; validate before fundraising._",
  },
};

export function buildFounderPackage(parts: FounderPackageParts, lang: Lang): string {
  const text = lang === "tr" ? packageText.tr : packageText.en;
  const market = parts.marketOutdated ? null : parts.market;
  const body = [parts.businessCase, market, parts.financial, parts.dueDiligence]
    .map((part) => (part ?? "").trim())
    .filter((part) => part !== "")
    .join("\n\n---\n\n");
  // A model nobody adjusted holds only our defaults, which are no founder's figures: say so
  // rather than hand an investor numbers that look like the founder's own.
  const head = [text.title, "", text.note, ""];
  if (parts.marketOutdated && (parts.market ?? "").trim()) head.push(text.marketOutdated, "");
  if (!(parts.financial ?? "").trim()) head.push(text.noFinancial, "");
  return [...head, body, ""].join("\n");
}
