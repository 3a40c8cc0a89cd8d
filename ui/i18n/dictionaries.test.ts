import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

import { combineAreas } from "./dictionaries";
import * as english from "./english";
import * as turkish from "./turkish";
import type { DictionaryValue } from "./types";

type Leaves = Map<string, string | readonly string[]>;

function leaves(value: DictionaryValue | Record<string, DictionaryValue>, prefix = "", into: Leaves = new Map()): Leaves {
  if (typeof value === "string" || Array.isArray(value)) {
    into.set(prefix, value as string | readonly string[]);
    return into;
  }
  for (const [key, child] of Object.entries(value)) leaves(child, prefix ? `${prefix}.${key}` : key, into);
  return into;
}

function placeholders(text: string | readonly string[]): string[] {
  const all = (Array.isArray(text) ? text : [text]).join("\n");
  return [...all.matchAll(/\{\{\s*([^}\s]+)\s*\}\}/g)].map((match) => match[1]).sort();
}

const turkishTexts = leaves(turkish.dictionary);
const englishTexts = leaves(english.dictionary);

describe("the two dictionaries", () => {
  it("hold the same key paths", () => {
    expect([...englishTexts.keys()].sort()).toEqual([...turkishTexts.keys()].sort());
  });

  it("use the same placeholder names in every text", () => {
    const differing = [...turkishTexts.keys()].filter(
      (key) => englishTexts.has(key) && placeholders(turkishTexts.get(key)!).join() !== placeholders(englishTexts.get(key)!).join(),
    );
    expect(differing).toEqual([]);
  });

  it("list the same number of texts where a value is a list", () => {
    const differing = [...turkishTexts.keys()].filter((key) => {
      const tr = turkishTexts.get(key);
      const en = englishTexts.get(key);
      return Array.isArray(tr) !== Array.isArray(en) || (Array.isArray(tr) && tr.length !== (en as readonly string[]).length);
    });
    expect(differing).toEqual([]);
  });

  it("have no empty texts", () => {
    const empty = [...turkishTexts, ...englishTexts].filter(([, text]) => (Array.isArray(text) ? text : [text]).some((t) => t.trim() === ""));
    expect(empty.map(([key]) => key)).toEqual([]);
  });

  it("come from the same area files in both languages", () => {
    const names = (modules: Record<string, unknown>) => Object.keys(modules).map((file) => path.basename(file)).sort();
    expect(names(english.areas)).toEqual(names(turkish.areas));
  });
});

describe("combining area files", () => {
  it("merges a group that two areas add different texts to", () => {
    const combined = combineAreas({
      "./tr/a.ts": { default: { build: { title: "Başlık", admin: { open: "Aç" } } } },
      "./tr/b.ts": { default: { build: { checkup: { title: "Durum" }, admin: { hint: "İpucu" } } } },
    });
    expect(combined).toEqual({ build: { title: "Başlık", admin: { open: "Aç", hint: "İpucu" }, checkup: { title: "Durum" } } });
  });

  it.each([
    ["the same text", { update: { install: "Güncelle" } }, { update: { install: "Kur" } }, "update.install"],
    ["a text where the other has a group", { build: { admin: "Yönetim" } }, { build: { admin: { open: "Aç" } } }, "build.admin"],
    ["a group where the other has a text", { build: { admin: { open: "Aç" } } }, { build: { admin: "Yönetim" } }, "build.admin"],
  ])("refuses two areas that define %s", (_case, a, b, keyPath) => {
    expect(() => combineAreas({ "./tr/a.ts": { default: a }, "./tr/b.ts": { default: b } })).toThrow(
      `text "${keyPath}" is defined by both ./tr/a.ts and ./tr/b.ts`,
    );
  });
});

// Every key that code looks up literally must exist in both languages: a typo or a text added to
// one area file and forgotten in the lookup shows up here rather than as a raw key on screen.
describe("keys used by the interface", () => {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
  const sources: string[] = [];
  const walk = (folder: string) => {
    for (const name of readdirSync(folder)) {
      // The prompt library carries its own texts and quotes code such as `t('key')` to the agent.
      if (name === "node_modules" || name.startsWith(".") || (folder === root && name === "prompts")) continue;
      const full = path.join(folder, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !full.includes(`${path.sep}i18n${path.sep}`)) sources.push(full);
    }
  };
  walk(root);
  const used = new Set<string>();
  for (const file of sources) {
    for (const match of readFileSync(file, "utf8").matchAll(/\bt\(\s*["'`]([A-Za-z0-9_.-]+)["'`]/g)) used.add(match[1]);
  }

  it("finds the lookups at all", () => {
    expect(used.has("update.install")).toBe(true);
  });

  it("exist in both dictionaries", () => {
    const missing = [...used].filter((key) => !turkishTexts.has(key) || !englishTexts.has(key));
    expect(missing).toEqual([]);
  });
});

// The founder papers are looked up by their own group names (`business.create`, the viewer's
// `market.viewTitle` ...), not from inside the workspace's `build` texts.
describe("the founder papers' texts", () => {
  it.each([
    ["business.create", "Create business case", "İş planı oluştur"],
    ["business.viewTitle", "Business case", "İş planı"],
    ["pricing.create", "Create pricing suggestion", "Fiyat önerisi oluştur"],
    ["market.create", "Market & competitors", "Pazar ve rakipler"],
    ["market.pdfNoConverter", "No PDF tool was found. Use “Print / PDF” to save it to a file.", "PDF aracı bulunamadı. Dosyaya kaydetmek için “Yazdır / PDF”yi kullan."],
    ["founderPackage.create", "Create founder package", "Kurucu paketi oluştur"],
    ["founderPackage.refresh", "Regenerate", "Yeniden oluştur"],
    ["founderPackage.share", "Share with investor", "Yatırımcıyla paylaş"],
    ["financial.pdfNoConverter", "No PDF converter found; you can copy instead.", "PDF dönüştürücü bulunamadı; bunun yerine kopyalayabilirsin."],
  ])("%s reads %j and %j", (key, en, tr) => {
    expect([englishTexts.get(key), turkishTexts.get(key)]).toEqual([en, tr]);
  });

  it("leave nothing under the workspace's texts", () => {
    const left = [...englishTexts.keys(), ...turkishTexts.keys()].filter((key) => key.startsWith("build.founderDocs."));
    expect(left).toEqual([]);
  });
});
