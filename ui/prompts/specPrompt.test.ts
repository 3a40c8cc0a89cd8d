import { describe, expect, it } from "vitest";
import { capabilityCatalogue, capabilityLimits, capabilitySentence, projectTypes } from "./capabilities";
import { parseFeasibility, parsePlan, parseSpecFlags } from "./specBlock";
import { projectTypeHint, specPrompt } from "./specPrompt";

describe("the spec prompt", () => {
  it("opens with the idea as typed, quotes and line breaks included", () => {
    const idea = 'A "cozy" café app\nwith loyalty cards';
    expect(specPrompt("en", idea).startsWith(`A founder described this idea: "${idea}".\n\n`)).toBe(true);
    expect(specPrompt("tr", idea).startsWith(`Bir founder şu fikri anlattı: "${idea}".\n\n`)).toBe(true);
  });

  it("adds the project-type hint after two line breaks, and nothing without a type", () => {
    const plain = specPrompt("en", "Shop");
    expect(specPrompt("en", "Shop", null)).toBe(plain);
    const mobile = specPrompt("en", "Shop", "mobile");
    expect(mobile).toBe(plain.replace('"Shop".', `"Shop".\n\n${projectTypeHint("en", "mobile")}`));
    expect(specPrompt("en", "Shop", "desktop")).toBe(plain);
  });

  it.each([
    ["web", /desktop-first/, /masaüstü öncelikli/],
    ["mobile", /set `pwa` to true/, /`pwa`'yı true yap/],
    ["game", /`archetype` game/, /`archetype` game/],
    ["site", /`archetype` landing; mostly static; `backend` false unless required/, /`archetype` landing/],
  ])("has a hint for the %s project type", (type, en, tr) => {
    expect(projectTypes).toContain(type);
    expect(projectTypeHint("en", type)).toMatch(en);
    expect(projectTypeHint("tr", type)).toMatch(tr);
  });

  it("holds the honesty gate with the capability sentence of its language", () => {
    const en = specPrompt("en", "Shop");
    expect(en).toContain(`HONESTY GATE (feasibility): Act as an honest engineer who NEVER claims to build what it cannot. ${capabilitySentence("en")}`);
    const tr = specPrompt("tr", "Dükkan");
    expect(tr).toContain(`DÜRÜSTLÜK KAPISI (fizibilite): `);
    expect(tr).toContain(capabilitySentence("tr"));
  });

  it("gives an example block that reads as the marketplace it describes, in both languages", () => {
    for (const lang of ["en", "tr"]) {
      const text = specPrompt(lang, "Shop");
      const example = text.slice(text.lastIndexOf("```json"));
      expect(Object.keys(JSON.parse(example.slice(8, example.lastIndexOf("```"))))).toEqual([
        "backend", "entities", "storage", "payments", "archetype", "pwa", "multiplayer", "admin", "adminEmail", "auth", "feasibility", "feasibilityNote", "plan",
      ]);
      expect(parseSpecFlags(example)).toMatchObject({ backend: true, storage: true, payments: true, archetype: "marketplace", pwa: true, multiplayer: false, admin: false, adminEmail: "" });
      expect(parseSpecFlags(example).entities).toHaveLength(2);
      expect(parsePlan(example)).toHaveLength(5);
      expect(parseFeasibility(example)).toEqual({ feasibility: "full", note: "" });
      expect(text.endsWith("\n```")).toBe(true);
    }
  });
});

describe("the capability catalogue", () => {
  it("names eleven capabilities whose category is their key but for maintain", () => {
    expect(capabilityCatalogue.map((item) => item.key)).toEqual([
      "build", "maintain", "data", "auth", "payments", "files", "multiplayer", "publish", "domain", "reliability", "package",
    ]);
    for (const item of capabilityCatalogue) expect(item.category).toBe(item.key === "maintain" ? "build" : item.key);
    expect(capabilityLimits).toHaveLength(4);
  });

  it("builds the sentence from the core, the titles and the limits", () => {
    const en = capabilitySentence("en");
    expect(en.startsWith("Nirab CAN build: a single-page web app that runs in the browser and is installable on phones (PWA); plus: Building a working app; Ongoing improvement; ")).toBe(true);
    expect(en).toContain("; Product dossier. Nirab CANNOT build (outside this architecture): Real-time action/physics/reflex multiplayer games (needs an authoritative game server); ");
    expect(en.endsWith("; Physical-world logistics (shipping, delivery operations, etc.).")).toBe(true);
    const tr = capabilitySentence("tr");
    expect(tr.startsWith("Nirab'in KURABİLDİĞİ: tarayıcıda çalışan, telefona da kurulabilen (PWA) tek-sayfalık bir web uygulaması; ayrıca şunlar: Çalışan uygulama kurma; ")).toBe(true);
    expect(tr).toContain("; Ürün dosyası. Nirab'in KURAMADIĞI (bu mimarinin DIŞI): Gerçek-zamanlı aksiyon/fizik/refleks çok-oyunculu oyun (otoriteli oyun sunucusu ister); ");
    expect(tr.endsWith("; Fiziksel-dünya lojistiği (kargo, teslimat operasyonu vb.).")).toBe(true);
    expect(en.split("; ").length).toBe(tr.split("; ").length);
  });
});
