import { describe, expect, it } from "vitest";

import { i18n } from "../../i18n";
import { worksText, type RunningWork } from "./runningWorks";

describe("the work a data export waits for, as the founder reads it", () => {
  it.each<["en" | "tr", RunningWork[], string]>([
    [
      "en",
      [{ key: "market" }, { key: "publish" }],
      "Still running in this product: the market brief and the publish. Your customers' data is only written once that has finished: wait for it, then download again.",
    ],
    [
      "tr",
      [{ key: "market" }, { key: "publish" }],
      "Bu üründe hâlâ çalışan iş var: pazar özeti ve yayınlama. Müşterilerinin verisi ancak o bitince yazılır: bitmesini bekle, sonra tekrar indir.",
    ],
    [
      "en",
      [{ key: "agent" }, { key: "program", program: "gradlew" }],
      "Still running in this product: an answer of the AI agent (the help assistant’s, say) and the program “gradlew”. Your customers' data is only written once that has finished: wait for it, then download again.",
    ],
    [
      "tr",
      [{ key: "agent" }, { key: "program", program: "gradlew" }],
      "Bu üründe hâlâ çalışan iş var: yapay zekâ ajanının bir yanıtı (örneğin yardım asistanınınki) ve “gradlew” programı. Müşterilerinin verisi ancak o bitince yazılır: bitmesini bekle, sonra tekrar indir.",
    ],
  ])("names each work (%s)", (lang, works, text) => {
    const t = i18n.getFixedT(lang);
    expect(t("build.source.dataRunning", { works: worksText(works, t, lang) })).toBe(text);
  });
});
