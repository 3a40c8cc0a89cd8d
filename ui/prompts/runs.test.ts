import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../agent/runner", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../agent/runner")>();
  return { ...actual, runAgent: vi.fn(), runAgentStreamed: vi.fn() };
});

import { type AgentRunResult, defaultModel, runAgent, runAgentStreamed, strongModel } from "../agent/runner";
import { runChange } from "./changePrompt";
import { reviewRun, runFixBuild, runFixReview, runReview } from "./fixReviewPrompts";
import { runScaffold } from "./scaffoldPrompt";
import { runSpec } from "./specPrompt";
import { readResearchAnswer, runWebReferenceResearch, webReferenceResearchPrompt } from "./webReference";

const oneShot = vi.mocked(runAgent);
const streamed = vi.mocked(runAgentStreamed);
const cwd = "/home/u/NirabProjects/shop-3v28";
const ok = (text: string, extra: Partial<AgentRunResult> = {}): AgentRunResult => ({ ok: true, text, raw: "", durationMs: 5, ...extra });
const failed = (error: string): AgentRunResult => ({ ok: false, text: "", raw: "", durationMs: 5, error });

beforeEach(() => {
  oneShot.mockReset();
  streamed.mockReset();
});

describe("the runs", () => {
  it("the spec run is one read-only turn without a model", async () => {
    oneShot.mockResolvedValue(ok("# Spec"));
    const result = await runSpec("en", { idea: "A flower shop", cwd, projectType: "site" });
    expect(result.text).toBe("# Spec");
    const [prompt, options] = oneShot.mock.calls[0];
    expect(prompt.startsWith('A founder described this idea: "A flower shop".\n\nThe founder wants a marketing')).toBe(true);
    expect(options).toEqual({ scope: "read-only", cwd, maxTurns: 1 });
  });

  it("a scaffold pass is streamed with every tool, 40 turns, loop detection and the build's model", async () => {
    streamed.mockResolvedValue(ok("Built."));
    const onEvent = vi.fn();
    const onPid = vi.fn();
    await runScaffold("tr", { spec: "S", cwd, backend: null, onEvent, onPid });
    expect(oneShot).not.toHaveBeenCalled();
    const [prompt, options, eventCallback, pidCallback] = streamed.mock.calls[0];
    expect(prompt.startsWith("Aşağıdaki spec'e göre ÇALIŞAN bir prototip kur.")).toBe(true);
    expect(options).toEqual({ scope: "full", cwd, maxTurns: 40, detectLoop: true, model: defaultModel });
    expect(eventCallback).toBe(onEvent);
    expect(pidCallback).toBe(onPid);
    await runScaffold("en", { spec: "S", cwd, backend: null, model: strongModel, partial: true });
    expect(streamed.mock.calls[1][1].model).toBe(strongModel);
    expect(streamed.mock.calls[1][0].startsWith("A PARTIAL prototype exists")).toBe(true);
  });

  it("a scaffold pass with a reference address researches it first and fences the answer", async () => {
    oneShot.mockResolvedValue(ok("(A) Calm hero, serif type.", { costUsd: 0.4 }));
    streamed.mockResolvedValue(ok("Built.", { costUsd: 2 }));
    const result = await runScaffold("en", { spec: "S", cwd, backend: null, referenceUrl: " https://example.com/about " });
    expect(oneShot.mock.calls[0][1]).toEqual({ scope: "research", cwd, maxTurns: 4 });
    expect(oneShot.mock.calls[0][0]).toBe(webReferenceResearchPrompt("en", "https://example.com/about"));
    expect(streamed.mock.calls[0][0]).toContain('"""\n(A) Calm hero, serif type.\n"""');
    expect(result.costUsd).toBe(2);
  });

  it("a failed research leaves the web reference out and the pass goes on", async () => {
    oneShot.mockRejectedValue(new Error("agent missing"));
    streamed.mockResolvedValue(ok("Built."));
    await runScaffold("en", { spec: "S", cwd, backend: null, referenceUrl: "https://example.com" });
    expect(streamed).toHaveBeenCalledTimes(1);
    expect(streamed.mock.calls[0][0]).not.toContain("WEB REFERENCE");
  });

  it("a change is streamed with 30 turns and loop detection", async () => {
    streamed.mockResolvedValue(ok("Changed."));
    await runChange("en", { request: "Add chat", spec: "", cwd });
    expect(streamed.mock.calls[0][1]).toEqual({ scope: "full", cwd, maxTurns: 30, detectLoop: true, model: defaultModel });
    await runChange("en", { request: "Add chat", spec: "", cwd, model: strongModel });
    expect(streamed.mock.calls[1][1].model).toBe(strongModel);
  });

  it("the fixes are streamed with 20 turns, no loop detection and the model that built", async () => {
    streamed.mockResolvedValue(ok("Fixed."));
    await runFixBuild("en", { output: "boom", kind: "test", cwd, model: strongModel });
    await runFixReview("tr", { summary: "RLS eksik", cwd, model: defaultModel });
    await runFixBuild("en", { output: "boom", cwd });
    expect(streamed.mock.calls.map((call) => call[1])).toEqual([
      { scope: "full", cwd, maxTurns: 20, detectLoop: false, model: strongModel },
      { scope: "full", cwd, maxTurns: 20, detectLoop: false, model: defaultModel },
      { scope: "full", cwd, maxTurns: 20, detectLoop: false, model: undefined },
    ]);
    expect(streamed.mock.calls[0][0]).toContain("`npm test`");
    expect(streamed.mock.calls[2][0]).toContain("`npm run build`");
  });

  it("the review is one read-only run of 10 turns whose answer becomes the verdict", async () => {
    oneShot.mockResolvedValue(ok('Done.\n{"verdict":"issues","severity":"critical","summary":"A key is in the page.","count":1}'));
    const review = await runReview("en", { spec: "S", cwd, model: strongModel, hasBackend: true, hasPayments: true });
    expect(review).toEqual({ verdict: "issues", severity: "critical", summary: "A key is in the page.", count: 1 });
    expect(oneShot.mock.calls[0][1]).toEqual({ scope: "read-only", cwd, maxTurns: 10, model: strongModel });
    expect(oneShot.mock.calls[0][0]).toContain("- Payments:");
  });

  it.each([
    ["the agent's error", "claude-run-error", "claude-run-error"],
    ["no text", "", "(no detail)"],
  ])("a review run that failed with %s is no verdict: it failed, without a severity, and keeps its error", async (_name, error, kept) => {
    oneShot.mockResolvedValue({ ...failed(error), costUsd: 0.03 });
    expect(await reviewRun("en", { spec: "", cwd })).toEqual({ review: { verdict: "failed", summary: "" }, costUsd: 0.03, error: kept });
  });

  it("an answer with no clear verdict from a review that ran stays unknown", async () => {
    oneShot.mockResolvedValue(ok("I looked at it."));
    expect(await runReview("en", { spec: "", cwd })).toEqual({ verdict: "unknown", severity: "none", summary: "I looked at it." });
  });
});

describe("the web-reference research", () => {
  it.each([
    ["ftp://example.com"],
    ["https://exa mple.com"],
    ["example.com"],
    ["https://"],
    ["javascript:alert(1)"],
    [""],
  ])("does not run for %j", async (address) => {
    expect(await runWebReferenceResearch("en", address, cwd)).toBe("");
    expect(oneShot).not.toHaveBeenCalled();
  });

  it("runs for an address of any case and trims it", async () => {
    oneShot.mockResolvedValue(ok("  (A) Grid.  "));
    expect(await runWebReferenceResearch("tr", "  HTTPS://Example.com/x?y=1  ", cwd)).toBe("(A) Grid.");
    expect(oneShot.mock.calls[0][0]).toContain("\nHTTPS://Example.com/x?y=1\n");
    expect(oneShot.mock.calls[0][0]).toContain("ERİŞİLEMEDİ");
  });

  it.each([
    ["a failed run", false, "(A) Grid.", ""],
    ["an empty answer", true, "  \n ", ""],
    ["the English marker alone", true, "UNREACHABLE", ""],
    ["the marker inside a longer answer", true, "(A) The page was UNREACHABLE from here, so I guessed.", ""],
    ["the marker in lower case", true, "sorry, unreachable", ""],
    ["the Turkish marker", true, "ERİŞİLEMEDİ", ""],
    ["the Turkish marker in lower case", true, "sayfa erişilemedi", ""],
    ["a normal answer", true, " (A) Hero.\n(B) Ada. ", "(A) Hero.\n(B) Ada."],
  ])("reads %s", (_, ok, text, expected) => {
    expect(readResearchAnswer(ok, text)).toBe(expected);
  });

  it("cuts a long answer to its first 3,500 characters", () => {
    const answer = "a".repeat(5000);
    expect(readResearchAnswer(true, answer)).toBe("a".repeat(3500));
  });
});
