import { describe, expect, it } from "vitest";

import { buildAgentArgs } from "../../agent/agentArgs";
import { assistantPrompt } from "../../prompts/assistantPrompt";
import { brainstormPrompt } from "../../prompts/brainstormPrompt";
import { assistantSuggestions, isPlainAnswer, parseAssistantReply } from "./assistant";
import { parseIdeaHandoff } from "./brainstorm";

describe("parseIdeaHandoff", () => {
  it.each([
    ["no block", "What do you want to make?", "What do you want to make?", null],
    ["ideaReady false", 'Almost.\n```json\n{"ideaReady": false, "idea": "A"}\n```', 'Almost.\n```json\n{"ideaReady": false, "idea": "A"}\n```', null],
    ["an extra key", '```json\n{"ideaReady": true, "idea": "A", "x": 1}\n```', '```json\n{"ideaReady": true, "idea": "A", "x": 1}\n```', null],
    ["an empty idea", '```\n{"ideaReady": true, "idea": "  "}\n```', '```\n{"ideaReady": true, "idea": "  "}\n```', null],
    ["a block in the middle", 'Here it is:\n```json\n{"ideaReady": true, "idea": " A plant diary. "}\n```\nShall I build it?', "Here it is:\n\nShall I build it?", "A plant diary."],
    ["the last valid block wins", '```json\n{"ideaReady": true, "idea": "First"}\n``` then ```json\n{"ideaReady": true, "idea": "Second"}\n```', "then", "Second"],
    ["a block that is not JSON is skipped", "```json\nnot json\n```", "```json\nnot json\n```", null],
  ])("%s", (_name, text, display, idea) => {
    expect(parseIdeaHandoff(text)).toEqual({ display, idea });
  });
});

describe("isPlainAnswer", () => {
  it.each([
    ["plain text", "Your product is live. Ask for a change in the box below.", true],
    ["a file name", "Open index.js and look.", false],
    ["a fence", "Try this:\n```\nx\n```", false],
    ["1,200 characters", "a".repeat(1200), true],
    ["1,201 characters", "a".repeat(1201), false],
    ["a command", "Run npm install first.", false],
    ["a command with dashes", "Use rm --force there.", false],
    ["an indented code line", "Like this:\n    x = 1", false],
    ["a tag", "Add a <div class> here.", false],
    ["a line ending in a brace", "Write it {", false],
    ["a path", "Look in src/pages.", true],
    ["a rooted path", "Look in /src/pages.", false],
    ["an arrow", "x => y", false],
    ["jargon", "The Supabase table is missing.", false],
    ["empty", "   ", false],
  ])("%s", (_name, text, plain) => {
    expect(isPlainAnswer(text)).toBe(plain);
  });
});

describe("parseAssistantReply", () => {
  it.each([
    ["prose around the object", 'Sure: {"answer": "It is live.", "next": "checkup"} ok', { answer: "It is live.", next: "checkup" }],
    ["an unknown next step", '{"answer": "Fine.", "next": "restart"}', { answer: "Fine.", next: "none" }],
    ["a code-like answer", '{"answer": "Edit index.js.", "next": "none"}', null],
    ["no object", "no json here", null],
    ["not an object", "{1}", null],
  ])("%s", (_name, text, parsed) => {
    expect(parseAssistantReply(text)).toEqual(parsed);
  });
});

describe("the assistant's prompt and suggestions", () => {
  const base = { productName: null, liveUrl: null, lastError: null, busy: false, findings: [] };

  it("suggests the stale question first for a published, stale product", () => {
    expect(assistantSuggestions({ ...base, published: true, liveIsCurrent: false }, "en")).toEqual([
      "Why isn't my change showing on the site?",
      "I want to add something — how do I describe it?",
    ]);
    expect(
      assistantSuggestions({ ...base, published: false, findings: [{ code: "email_setup", level: "warn" }, { code: "live_health", level: "warn" }] } as never, "tr"),
    ).toEqual(["Kayıt olan kullanıcılar neden içeri giremiyor?", "Ürünüm neden açılmıyor?", "Ürünümü nasıl yayına alırım?"]);
  });

  it("carries the status lines and the question cut to 600 characters", () => {
    const prompt = assistantPrompt("q".repeat(900), {
      productName: "plants",
      published: true,
      liveIsCurrent: false,
      liveUrl: "https://plants.nirab.app",
      lastErrorSeen: "Build failed",
      busy: true,
      findings: [
        { code: "live_health", level: "warn" },
        { code: "stranded_users", level: "warn" },
      ] as never,
    }, "en");
    expect(prompt).toContain(
      "Product name: plants\nLive: live\nAddress: https://plants.nirab.app\nNOTE: the live version is OLD — recent changes are not published yet.\n" +
        "A job is running right now (build/change).\nLast message the founder saw: Build failed\n- yayındaki ürün gerçekten açılıyor mu: NO — PROBLEM",
    );
    expect(prompt).not.toContain("stranded");
    expect(prompt.endsWith(`=== THEIR QUESTION ===\n${"q".repeat(600)}`)).toBe(true);
    expect(assistantPrompt("x", { ...base, lastErrorSeen: null }, "tr")).toContain("=== ÜRÜNÜN GERÇEK DURUMU (tahmin etme, BUNA bak) ===\n(durum bilgisi yok)");
  });

  it("lays out the brainstorm conversation and gives the run no tools", () => {
    const prompt = brainstormPrompt([{ role: "assistant", content: "Hi!" }, { role: "user", content: "plants" }], "en");
    expect(prompt).toContain("Conversation so far:\n\nNirab: Hi!\n\nFounder: plants");
    expect(buildAgentArgs({ scope: "none" }).args.slice(-7, -3)).toEqual(["--allowedTools", "", "--disallowedTools", "Read,Glob,Grep,LS,Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task,TodoWrite"]);
  });
});
