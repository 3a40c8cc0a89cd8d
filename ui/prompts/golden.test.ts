import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { richProduct } from "./golden/richProduct";
import { parsePlan, parseSpecFlags } from "./specBlock";
import { scaffoldPrompt } from "./scaffoldPrompt";

// The whole scaffold prompt of one rich product per language is checked in, so a reviewer reads
// exactly what the agent gets. golden/regenerate.sh rewrites the files after an intended change.
const rewrite = process.env.NIRAB_WRITE_GOLDEN === "1";
const folder = path.join(__dirname, "golden");

describe("the checked-in scaffold prompts", () => {
  it.each(["en", "tr"] as const)("%s matches what the builder makes now", (lang) => {
    const file = path.join(folder, `scaffold.${lang}.txt`);
    const prompt = scaffoldPrompt(lang, richProduct[lang]);
    if (rewrite) writeFileSync(file, prompt);
    expect(existsSync(file), `${file} is missing: run prompts/golden/regenerate.sh`).toBe(true);
    expect(readFileSync(file, "utf8"), `${file} is stale: run prompts/golden/regenerate.sh`).toBe(prompt);
  });

  it("reads its own input as a product with every flag on", () => {
    for (const lang of ["en", "tr"] as const) {
      const { spec } = richProduct[lang];
      expect(parseSpecFlags(spec)).toMatchObject({ backend: true, storage: true, payments: true, archetype: "game", pwa: true, multiplayer: true, admin: true, adminEmail: "moderator@wordduel.example" });
      expect(parsePlan(spec)).toEqual(richProduct[lang].plan);
    }
  });
});
