import { describe, expect, it } from "vitest";

import type { AgentRunOptions, AgentRunResult } from "../../agent/runner";
import { simPrompt, type SimMaterials } from "../../prompts/simPrompt";
import { countFindings, panelMarkdown, parseSimFinding, parseSimResult, runSimulation, simCapPress, simCostLine, simMarkdown, simProgress } from "./simulation";
import { type SimHistoryEntry, type SimResult } from "../../prompts/simResult";

const finding = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `f${n}`,
  severity: "weak",
  area: "pricing",
  title: `Title ${n}`,
  detail: `Detail ${n}`,
  whatAVCAsks: `Ask ${n}?`,
  fixable: "regenerate_pricing",
  ...extra,
});

describe("reading a simulation answer", () => {
  it("keeps the first 20 of 25 valid findings", () => {
    const result = parseSimResult({ findings: Array.from({ length: 25 }, (_, i) => finding(i + 1)) }, "seed_vc", 0.25);
    expect(result.findings).toHaveLength(20);
    expect(result.findings[0].id).toBe("f1");
    expect(result.findings[19].id).toBe("f20");
    expect(result).toMatchObject({ persona: "seed_vc", costUsd: 0.25, cruxes: [], readinessNote: "" });
  });

  it.each([
    ["not an object", [finding(1)], "Geçersiz simülasyon çıktısı"],
    ["a text", "findings", "Geçersiz simülasyon çıktısı"],
    ["null", null, "Geçersiz simülasyon çıktısı"],
    ["every finding without a detail", { findings: [finding(1, { detail: "  " }), finding(2, { detail: undefined })] }, "Simülasyon bulgu üretemedi"],
    ["findings that are not objects", { findings: ["f1", 3, null] }, "Simülasyon bulgu üretemedi"],
    ["findings that are not a list", { findings: { f1: finding(1) } }, "Simülasyon bulgu üretemedi"],
    ["no findings at all", { cruxes: ["x"] }, "Simülasyon bulgu üretemedi"],
  ])("refuses %s", (_case, value, message) => {
    expect(() => parseSimResult(value, "angel", 0)).toThrow(message);
  });

  it.each([
    ["a severity out of range becomes a question", { severity: "critical" }, { severity: "question" }],
    ["an unknown fix becomes manual", { fixable: "auto" }, { fixable: "manual" }],
    ["an unknown area becomes the business model", { area: "legal" }, { area: "business_model" }],
    ["a missing id takes its position", { id: "  " }, { id: "f4" }],
    ["a long id is cut to 40", { id: "x".repeat(60) }, { id: "x".repeat(40) }],
    ["texts are trimmed", { title: "  T  ", detail: "\n D \n", whatAVCAsks: "  Q  " }, { title: "T", detail: "D", whatAVCAsks: "Q" }],
    ["a missing question is empty", { whatAVCAsks: 7 }, { whatAVCAsks: "" }],
    [
      "long texts are cut",
      { title: "t".repeat(200), detail: "d".repeat(1300), whatAVCAsks: "q".repeat(700) },
      { title: "t".repeat(160), detail: "d".repeat(1200), whatAVCAsks: "q".repeat(600) },
    ],
  ])("%s", (_case, extra, expected) => {
    expect(parseSimFinding(finding(9, extra), 3)).toMatchObject(expected);
  });

  it.each([
    ["a blank title", { title: " " }],
    ["a missing detail", { detail: undefined }],
  ])("drops a finding with %s", (_case, extra) => {
    expect(parseSimFinding(finding(1, extra), 0)).toBeNull();
  });

  it("keeps the first 8 non-blank cruxes, trimmed and cut, and the readiness note cut", () => {
    const cruxes = [" a ", "", "   ", 5, "c".repeat(450), ...Array.from({ length: 10 }, (_, i) => `k${i}`)];
    const result = parseSimResult({ findings: [finding(1)], cruxes, readinessNote: `  ${"n".repeat(1600)}` }, "seed_vc", 0);
    expect(result.cruxes).toEqual(["a", "c".repeat(400), "k0", "k1", "k2", "k3", "k4", "k5"]);
    expect(result.readinessNote).toBe("n".repeat(1500));
  });

  it("counts findings per severity and the cruxes", () => {
    const result = parseSimResult(
      { findings: [finding(1, { severity: "red_flag" }), finding(2), finding(3), finding(4, { severity: "question" })], cruxes: ["a", "b"] },
      "seed_vc",
      0,
    );
    expect(countFindings(result)).toEqual({ red_flag: 1, weak: 2, question: 1, cruxes: 2 });
  });
});

const materials: SimMaterials = {
  founderPackage: "# Founder Package\nPKG",
  businessCase: "## Problem\nBC",
  marketBrief: "  ",
  pricingPlan: { model: "subscription", tiers: [{ name: "Pro", monthly: 9 }] },
};

describe("the simulation prompt", () => {
  it.each([
    [
      "en",
      "You are a skeptical early-stage (seed) VC partner.",
      "YOUR LENS: Traction",
      ["=== FOUNDER PACKAGE ===", "=== BUSINESS CASE ===", "=== MARKET BRIEF ===", "=== PRICING PLAN (JSON) ==="],
    ],
    [
      "tr",
      "Sen kuşkucu bir erken aşama (seed) VC ortağısın.",
      "MERCEĞİN: Traction",
      ["=== KURUCU PAKETİ ===", "=== İŞ-VAKASI ===", "=== PAZAR ÖZETİ ===", "=== FİYAT PLANI (JSON) ==="],
    ],
  ])("%s: role, lens, the materials in order and the output shape", (lang, role, lens, markers) => {
    const prompt = simPrompt(materials, "seed_vc", lang);
    expect(prompt.startsWith(role)).toBe(true);
    expect(prompt).toContain(lens);
    expect(prompt).toContain("`NIRAB-SPEC.md`");
    const at = markers.map((marker) => prompt.indexOf(`${marker}\n`));
    expect(at.every((index) => index > 0)).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);
    expect(prompt).toContain(`${markers[0]}\n# Founder Package\nPKG`);
    expect(prompt).toContain(`${markers[2]}\n(yok / none)`);
    expect(prompt).toContain(`${markers[3]}\n{"model":"subscription","tiers":[{"name":"Pro","monthly":9}]}`);
    for (const rule of ["1.", "2.", "3.", "4.", "5.", "6.", "7."]) expect(prompt).toMatch(new RegExp(`^${rule.replace(".", "\\.")} `, "m"));
    expect(prompt).toContain('"severity":"red_flag|weak|question"');
    expect(prompt).toContain('"area":"business_model|pricing|market|traction|team|product|terms"');
    expect(prompt).toContain('"fixable":"regenerate_bc|regenerate_pricing|product_iterate|manual"');
    expect(prompt).toContain('"cruxes":[');
    expect(prompt).toContain('"readinessNote":');
  });

  it.each([
    ["angel", "YOUR LENS: Founder-market fit"],
    ["domain_expert", "YOUR LENS: Whether the product really works"],
    ["unit_economics", "YOUR LENS: CAC/LTV"],
  ] as const)("gives the %s its own lens", (persona, lens) => {
    expect(simPrompt(materials, persona, "en")).toContain(lens);
  });

  it("quotes a market brief that is there", () => {
    expect(simPrompt({ ...materials, marketBrief: "## Market\nGrowing" }, "angel", "en")).toContain("=== MARKET BRIEF ===\n## Market\nGrowing");
  });
});

function agentReply(result: Partial<AgentRunResult>) {
  const calls: { prompt: string; options: AgentRunOptions }[] = [];
  const run = async (prompt: string, options: AgentRunOptions): Promise<AgentRunResult> => {
    calls.push({ prompt, options });
    return { ok: true, text: "", costUsd: 0, numTurns: 1, durationMs: 1, error: undefined, ...result } as AgentRunResult;
  };
  return { calls, run };
}

describe("one simulation run", () => {
  it("runs read-only for 15 turns in the product folder and reads the JSON out of the answer", async () => {
    const text = `Here it is:\n\`\`\`json\n${JSON.stringify({ findings: [finding(1)], cruxes: ["Why now?"] })}\n\`\`\``;
    const agent = agentReply({ text, costUsd: 0.31 });
    const result = await runSimulation(materials, "unit_economics", "/p/cafe", "en", agent.run);
    expect(agent.calls).toHaveLength(1);
    expect(agent.calls[0].options).toMatchObject({ scope: "read-only", maxTurns: 15, cwd: "/p/cafe" });
    expect(agent.calls[0].prompt).toContain("YOUR LENS: CAC/LTV");
    expect(result).toMatchObject({ persona: "unit_economics", costUsd: 0.31, cruxes: ["Why now?"] });
  });

  it("counts no cost when the runner reports none", async () => {
    const agent = agentReply({ text: JSON.stringify({ findings: [finding(1)] }), costUsd: undefined });
    expect((await runSimulation(materials, "angel", "/p", "en", agent.run)).costUsd).toBe(0);
  });

  it.each([
    ["a failed run with its error", { ok: false, text: "", error: "claude-stuck-loop" }, "en", "claude-stuck-loop"],
    ["an empty answer", { text: "   " }, "en", "Could not run simulation."],
    ["an empty answer in Turkish", { text: "" }, "tr", "Simülasyon çalıştırılamadı."],
    ["a failed run without an error", { ok: false, text: "x", error: "" }, "en", "Could not run simulation."],
  ])("raises for %s", async (_case, reply, lang, message) => {
    await expect(runSimulation(materials, "angel", "/p", lang, agentReply(reply).run)).rejects.toThrow(message);
  });
});

const sample: SimResult = {
  persona: "seed_vc",
  findings: [
    { id: "f1", severity: "red_flag", area: "market", title: "Market too big", detail: "The brief says 10B.", whatAVCAsks: "Where does 10B come from?", fixable: "regenerate_bc" },
    { id: "f2", severity: "question", area: "team", title: "Who builds it", detail: "No team page.", whatAVCAsks: "", fixable: "manual" },
  ],
  cruxes: ["Why now", "Retention"],
  readinessNote: "Fix the market size first.",
  costUsd: 0.3,
};

describe("the simulation paper", () => {
  it("writes the English paper", () => {
    expect(simMarkdown(sample, "en")).toBe(
      [
        "# Investor Simulation — Skeptical seed VC",
        "",
        "> This is a simulation, not a real investor reaction; validate the assumptions.",
        "",
        "## Readiness frame",
        "",
        "Fix the market size first.",
        "",
        "## Cruxes you must defend",
        "",
        "- Why now",
        "- Retention",
        "",
        "## Findings",
        "",
        "### [Red flag] Market too big",
        "",
        "The brief says 10B.",
        "",
        "*How a VC asks:* Where does 10B come from?",
        "",
        "### [Investor question] Who builds it",
        "",
        "No team page.",
        "",
      ].join("\n"),
    );
  });

  it("writes the Turkish paper and leaves out an empty frame and cruxes", () => {
    const paper = simMarkdown({ ...sample, persona: "unit_economics", readinessNote: "", cruxes: [], findings: [{ ...sample.findings[0], severity: "weak" }] }, "tr");
    expect(paper).toBe(
      [
        "# Yatırımcı Simülasyonu — Birim-ekonomi şahini",
        "",
        "> Bu bir simülasyondur, gerçek yatırımcı tepkisi değildir; tahminleri doğrulayın.",
        "",
        "## Bulgular",
        "",
        "### [Zayıf nokta] Market too big",
        "",
        "The brief says 10B.",
        "",
        "*Bir VC nasıl sorar:* Where does 10B come from?",
        "",
      ].join("\n"),
    );
  });

  it("joins the panel's lenses with a rule", () => {
    const second = { ...sample, persona: "angel" as const };
    expect(panelMarkdown([sample, second], "en")).toBe(`${simMarkdown(sample, "en")}\n\n---\n\n${simMarkdown(second, "en")}`);
  });
});

describe("the soft cost cap at 2.00 USD", () => {
  it.each([
    ["below the cap runs", 1.99, false, { run: true, armed: false }],
    ["below the cap an armed press still runs and disarms", 1.5, true, { run: true, armed: false }],
    ["at the cap the first press only arms", 2.0, false, { run: false, armed: true }],
    ["at the cap the second press runs and disarms", 2.0, true, { run: true, armed: false }],
    ["over the cap the first press only arms", 2.75, false, { run: false, armed: true }],
    ["over the cap the second press runs", 2.75, true, { run: true, armed: false }],
  ])("%s", (_case, total, armed, expected) => {
    expect(simCapPress(total, armed)).toEqual(expected);
  });

  it.each([
    ["below the cap", 0.6, false, "investorSim.costPreview", { est: "0.30", total: "0.60" }, false],
    ["at the cap, not armed: the preview in the warning colour", 2, false, "investorSim.costPreview", { est: "0.30", total: "2.00" }, true],
    ["at the cap, armed: the confirmation", 2, true, "investorSim.capConfirm", { total: "2.00", cap: "2" }, true],
    ["over the cap, armed", 2.456, true, "investorSim.capConfirm", { total: "2.46", cap: "2" }, true],
  ])("cost line %s", (_case, total, armed, key, values, warn) => {
    expect(simCostLine(total, armed)).toEqual({ key, values, warn });
  });
});

describe("progress since the previous run of the same lens", () => {
  const entry = (persona: SimHistoryEntry["persona"], red: number, weak: number, question: number, cruxes: number, at: number): SimHistoryEntry => ({
    red_flag: red,
    weak,
    question,
    cruxes,
    persona,
    at,
  });

  it("compares with the newest earlier entry of the lens, never with the result's own", () => {
    const history = [entry("seed_vc", 5, 0, 0, 1, 1), entry("seed_vc", 3, 1, 1, 2, 2), entry("angel", 9, 9, 9, 9, 3), entry("seed_vc", 1, 0, 1, 2, 4)];
    expect(simProgress(sample, history)).toEqual([
      { key: "red_flag", before: 3, after: 1, delta: -2 },
      { key: "weak", before: 1, after: 0, delta: -1 },
      { key: "question", before: 1, after: 1, delta: 0 },
      { key: "cruxes", before: 2, after: 2, delta: 0 },
    ]);
  });

  it("shows nothing for a lens's first run", () => {
    expect(simProgress(sample, [entry("angel", 1, 1, 1, 1, 1), entry("seed_vc", 1, 0, 1, 2, 2)])).toBeNull();
  });
});
