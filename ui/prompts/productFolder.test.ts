import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import * as nodeServices from "./testing/nodeServices";
import { createProductFolderWith, folderSuffix, productFolderName } from "./productFolder";

// 1_700_000_000_000 ms is "loyw3v28" in base 36.
const clock = 1_700_000_000_000;
const suffix = "3v28";

describe("the product folder name", () => {
  it("uses the last four base-36 digits of the clock", () => {
    expect(clock.toString(36)).toBe("loyw3v28");
    expect(folderSuffix(clock)).toBe(suffix);
    expect(folderSuffix(clock + 1)).toBe("3v29");
  });

  it.each([
    ["Turkish letters lose their marks and the dotless ı is dropped", "Çiçek siparişi uygulaması", `cicek-siparisi-uygulamas-${suffix}`],
    ["a capital dotted İ becomes i", "İstanbul Şehir Rehberi", `istanbul-sehir-rehberi-${suffix}`],
    ["emoji only", "🌸🌸🚀", `proje-${suffix}`],
    ["a script without Latin letters", "Приложение для цветов", `proje-${suffix}`],
    ["punctuation and runs of blanks and dashes", "  Hello,   world -- the   --- app!  ", `hello-world-the-app-${suffix}`],
    ["digits are kept", "Top 10 lists", `top-10-lists-${suffix}`],
    ["a compatibility form decomposes", "ﬁle ｓｈａｒｅ", `file-share-${suffix}`],
    ["an idea that is only dashes", "---", `proje-${suffix}`],
  ])("%s", (_, idea, expected) => {
    expect(productFolderName(idea, clock)).toBe(expected);
  });

  it("cuts a long idea to 40 characters without a trailing dash", () => {
    const idea = Array.from({ length: 100 }, (_, i) => `word${i % 10}`).join(" ");
    const name = productFolderName(idea, clock);
    const slug = name.slice(0, -(suffix.length + 1));
    expect(slug.length).toBeLessThanOrEqual(40);
    expect(slug).toBe("word0-word1-word2-word3-word4-word5-word");
    // A cut that lands right after a word leaves a dash, which is removed.
    expect(productFolderName(`${"a".repeat(39)} bbbb`, clock)).toBe(`${"a".repeat(39)}-${suffix}`);
  });

  it("gives two products of the same idea different names minutes apart", () => {
    expect(productFolderName("Same idea", clock)).not.toBe(productFolderName("Same idea", clock + 5 * 60_000));
  });
});

describe("creating the product folder", () => {
  let base: string;

  beforeEach(() => {
    base = mkdtempSync(path.join(tmpdir(), "NirabProjects-"));
  });

  afterEach(() => {
    rmSync(base, { recursive: true, force: true });
  });

  const deps = (now: number) => ({
    projectsBase: async () => `${base}/`,
    makeFolderExclusive: (folder: string) => nodeServices.mkdir(folder, { recursive: false }),
    exists: nodeServices.exists,
    now: () => now,
  });

  it("makes a new folder under the projects folder", async () => {
    const folder = await createProductFolderWith("Çiçek siparişi uygulaması", deps(clock));
    expect(folder).toBe(`${base}/cicek-siparisi-uygulamas-${suffix}`);
    expect(statSync(folder).isDirectory()).toBe(true);
  });

  it("never reuses an existing folder: a clash moves to the next suffix", async () => {
    mkdirSync(path.join(base, `shop-${suffix}`));
    mkdirSync(path.join(base, "shop-3v29"));
    const folder = await createProductFolderWith("Shop", deps(clock));
    expect(folder).toBe(`${base}/shop-3v2a`);
    expect(readdirSync(path.join(base, `shop-${suffix}`))).toEqual([]);
  });

  it("gives up with a clear error when every suffix is taken", async () => {
    for (let i = 0; i < 16; i++) mkdirSync(path.join(base, `shop-${folderSuffix(clock + i)}`));
    await expect(createProductFolderWith("Shop", deps(clock))).rejects.toThrow(/Ürün klasörü oluşturulamadı/);
  });

  it("passes on any other failure unchanged", async () => {
    const refusal = "Güvenlik: klasör projeler klasörünün dışında.";
    await expect(
      createProductFolderWith("Shop", {
        ...deps(clock),
        makeFolderExclusive: async () => Promise.reject(refusal),
      }),
    ).rejects.toBe(refusal);
    expect(existsSync(path.join(base, `shop-${suffix}`))).toBe(false);
  });
});
