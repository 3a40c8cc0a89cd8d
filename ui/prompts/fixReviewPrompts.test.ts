import { describe, expect, it } from "vitest";
import { fixBuildPrompt, fixReviewPrompt, parseReviewVerdict, reviewPrompt } from "./fixReviewPrompts";

describe("reading the review's verdict", () => {
  it.each([
    ["a bare clean verdict", '{"verdict":"clean","severity":"low","summary":"All good.","count":0}', { verdict: "clean", severity: "none", summary: "All good.", count: 0 }],
    ["prose around the object", 'Here you go:\n{"verdict":"issues","severity":"high","summary":"Checkout breaks.","count":2}\nThanks.', { verdict: "issues", severity: "high", summary: "Checkout breaks.", count: 2 }],
    ["two objects: the last with a verdict wins", '{"verdict":"clean","summary":"first"} then {"verdict":"issues","severity":"low","summary":"second"} and {"note":"no verdict"}', { verdict: "issues", severity: "low", summary: "second" }],
    ["severity in capitals", '{"verdict":"issues","severity":"CRITICAL","summary":"Key leaked."}', { verdict: "issues", severity: "critical", summary: "Key leaked." }],
    ["an unknown severity", '{"verdict":"issues","severity":"medium","summary":"x"}', { verdict: "issues", severity: "high", summary: "x" }],
    ["no severity", '{"verdict":"issues","summary":"x"}', { verdict: "issues", severity: "high", summary: "x" }],
    ["clean with a severity", '{"verdict":"clean","severity":"critical"}', { verdict: "clean", severity: "none", summary: "" }],
    ["a verdict in capitals", '{"verdict":"CLEAN","severity":"low","summary":"ok"}', { verdict: "unknown", severity: "low", summary: "ok" }],
    ["another verdict word", '{"verdict":"maybe"}', { verdict: "unknown", severity: "high", summary: "" }],
    ["a non-text summary and a text count", '{"verdict":"issues","severity":"low","summary":42,"count":"3"}', { verdict: "issues", severity: "low", summary: "" }],
    ["a summary holding a brace falls back to the earlier flat object", '{"verdict":"clean","summary":"earlier"}\n{"verdict":"issues","summary":"uses {x}"}', { verdict: "clean", severity: "none", summary: "earlier" }],
    ["invalid JSON between braces is skipped", '{"verdict":"issues","summary":"a"} {verdict: clean}', { verdict: "issues", severity: "high", summary: "a" }],
  ])("%s", (_, text, expected) => {
    expect(parseReviewVerdict(text)).toEqual(expected);
  });

  it("reads an answer without a usable object as unknown with its first 300 characters", () => {
    const answer = `I could not finish the review. ${"x".repeat(400)}`;
    expect(parseReviewVerdict(answer)).toEqual({ verdict: "unknown", severity: "none", summary: answer.slice(0, 300) });
    expect(parseReviewVerdict('{"verdict":"issues","summary":"has {brace}"}')).toEqual({
      verdict: "unknown",
      severity: "none",
      summary: '{"verdict":"issues","summary":"has {brace}"}',
    });
    expect(parseReviewVerdict("")).toEqual({ verdict: "unknown", severity: "none", summary: "" });
  });
});

describe("the fix prompts", () => {
  it.each([
    ["build", "en", "The production build (`npm run build`) of the project in this folder failed. Output:\n\n"],
    ["test", "en", "The tests (`npm test`) of the project in this folder failed. Output:\n\n"],
    ["build", "tr", "Bu klasördeki projenin üretim derlemesi (`npm run build`) başarısız oldu. Çıktı:\n\n"],
    ["test", "tr", "Bu klasördeki projenin testleri (`npm test`) başarısız oldu. Çıktı:\n\n"],
  ])("a %s failure in %s opens with the failing command and its output", (kind, lang, opening) => {
    const text = fixBuildPrompt(lang, "src/App.tsx(3,1): error TS2304", kind);
    expect(text.startsWith(`${opening}src/App.tsx(3,1): error TS2304\n\n`)).toBe(true);
  });

  it("says there is no detail when the output is empty", () => {
    expect(fixBuildPrompt("en", "  \n", "test")).toContain("Output:\n\n(no detail)\n\n");
    expect(fixBuildPrompt("tr", "")).toContain("Çıktı:\n\n(ayrıntı yok)\n\n");
    expect(fixReviewPrompt("en", "")).toContain("issues:\n\n(no detail)\n\n");
    expect(fixReviewPrompt("tr", " ")).toContain("(ayrıntı yok)");
  });

  it("a test fix may repair the test, a build fix only the cause", () => {
    expect(fixBuildPrompt("en", "x", "test")).toContain("OR fix the test when it is genuinely wrong");
    expect(fixBuildPrompt("en", "x", "build")).not.toContain("fix the test");
  });

  it("a review fix never silences a security finding by loosening a control", () => {
    const text = fixReviewPrompt("en", "The notes table has no row-level security.");
    expect(text.startsWith("An independent code review of the project in this folder flagged the following issues:\n\nThe notes table has no row-level security.\n\n")).toBe(true);
    expect(text).toContain("fixed ONLY by restricting access");
    expect(text).toContain("FORBIDDEN");
  });
});

describe("the review prompt", () => {
  const questions = {
    hasStorage: "- File upload:",
    hasPayments: "- Payments:",
    isMultiplayer: "- Multiplayer:",
    isAdmin: "- Admin:",
  } as const;

  it("asks the backend questions only with a backend, each flag's only with its flag", () => {
    const none = reviewPrompt("en", "spec");
    expect(none).not.toContain("BACKEND SECURITY (important):");
    expect(none).not.toContain("LOAD RESILIENCE:");
    const backendOnly = reviewPrompt("en", "spec", { hasBackend: true });
    expect(backendOnly).toContain("BACKEND SECURITY (important):");
    expect(backendOnly).toContain("LOAD RESILIENCE:");
    for (const [flag, question] of Object.entries(questions)) {
      expect(backendOnly).not.toContain(question);
      const withFlag = reviewPrompt("en", "spec", { hasBackend: true, [flag]: true });
      expect(withFlag).toContain(question);
      for (const [other, otherQuestion] of Object.entries(questions)) {
        if (other !== flag) expect(withFlag).not.toContain(otherQuestion);
      }
    }
  });

  it("keeps its parts in order and ends with the spec as context", () => {
    const text = reviewPrompt("en", "# The spec", { hasBackend: true, hasPayments: true });
    const order = ["Review the project in this folder critically", "BACKEND SECURITY (important):", "LOAD RESILIENCE:", "- Payments:", "ACCESSIBILITY + PERFORMANCE (M7.6):", "ANSWER:", "=== SPEC (context) ==="];
    const positions = order.map((mark) => text.indexOf(mark));
    expect(positions.every((at) => at >= 0)).toBe(true);
    expect([...positions].sort((a, b) => a - b)).toEqual(positions);
    expect(text.endsWith("\n\n=== SPEC (context) ===\n# The spec")).toBe(true);
    expect(reviewPrompt("en", "").endsWith("\n\n=== SPEC (context) ===\n(none)")).toBe(true);
    expect(reviewPrompt("tr", " ").endsWith("\n\n=== SPEC (bağlam) ===\n(yok)")).toBe(true);
    expect(reviewPrompt("tr", "", { hasBackend: true })).toContain("BACKEND GÜVENLİĞİ (önemli):");
    expect(reviewPrompt("tr", "")).toContain("ERİŞİLEBİLİRLİK + PERFORMANS (M7.6):");
  });

  it("asks for an answer its own reader understands", () => {
    const text = reviewPrompt("en", "");
    const example = /`(\{"verdict".*?\})`/.exec(text)?.[1] ?? "";
    expect(parseReviewVerdict(example)).toMatchObject({ verdict: "clean", severity: "none" });
  });
});
