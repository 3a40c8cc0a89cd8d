// Every agent line passes through redaction, parsing, classification, the build-log reader, the
// plan-step marker and the loop detector. Those readers skip copies and rebuilt strings; here
// each one is held against the plain reading, written out in full, on lines that are awkward to
// read fast.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { initialAuthState, useAuthStore } from "../account/authStore";
import { redactCredentials, redactedMark } from "../account/redact";
import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { LoopDetector, writeFingerprints } from "./loopDetector";
import { redactResult } from "./oneShot";
import { runAgentStreamed } from "./runner";
import { agentResultFromStream } from "./streamRun";
import {
  classifyShellCommand,
  classifyStreamEvent,
  parsePlanStepMarker,
  shortenToolPath,
  streamLineToLogEntry,
} from "./streamEvents";
import { streamedChild } from "./testing/streamedChild";

// ---- the plain readings ------------------------------------------------------------------------

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);
const str = (value: unknown) => (typeof value === "string" ? value : undefined);

function plainRedact(text: string, secrets: string[]): string {
  let out = text;
  for (const secret of secrets) {
    if (secret.length < 6) continue;
    for (const form of new Set([secret, JSON.stringify(secret).slice(1, -1)]))
      if (out.includes(form)) out = out.split(form).join("[redacted]");
  }
  return out;
}

function plainBlocks(event: unknown): Json[] | null {
  if (!isObject(event) || event.type !== "assistant") return null;
  const message = event.message;
  if (!isObject(message) || !Array.isArray(message.content)) return null;
  return message.content.filter(isObject);
}

function plainClassify(event: unknown): string | null {
  if (!isObject(event)) return null;
  if (event.type === "system") return "start";
  if (event.type !== "assistant") return null;
  const blocks = plainBlocks(event) ?? [];
  for (const block of blocks) {
    if (block.type !== "tool_use") continue;
    const input = isObject(block.input) ? block.input : {};
    switch (block.name) {
      case "Bash": {
        const command = str(input.command) ?? "";
        if (/npm (install|i|ci)\b/.test(command)) return "deps";
        if (/\btest\b|vitest|jest/.test(command)) return "test";
        return "run";
      }
      case "Write":
      case "Edit":
      case "MultiEdit":
        return "write";
      case "Read":
      case "Glob":
      case "Grep":
      case "LS":
        return "read";
    }
  }
  return blocks.some((block) => block.type === "text") ? "plan" : null;
}

const roots = new Set(["src", "app", "pages", "components", "lib", "public", "assets", "styles"]);
function plainShortPath(input: unknown): string | null {
  const fields = isObject(input) ? input : {};
  const raw = typeof fields.file_path === "string" ? fields.file_path : fields.notebook_path;
  if (typeof raw !== "string" || raw.trim() === "") return null;
  const parts = raw.replace(/\\/g, "/").split("/").filter((part) => part !== "");
  if (parts.length === 0) return null;
  const root = parts.findIndex((part) => roots.has(part.toLowerCase()));
  return root >= 0 ? parts.slice(root).join("/") : parts[parts.length - 1];
}

function plainLogEntry(event: unknown): unknown {
  const blocks = plainBlocks(event);
  if (!blocks) return null;
  for (const block of blocks) {
    if (block.type !== "tool_use") continue;
    switch (block.name) {
      case "Edit":
      case "MultiEdit":
      case "NotebookEdit": {
        const path = plainShortPath(block.input);
        return path === null ? { kind: "plan" } : { kind: "edit", path };
      }
      case "Write": {
        const path = plainShortPath(block.input);
        return path === null ? { kind: "plan" } : { kind: "create", path };
      }
      case "Read":
        continue;
      case "Bash":
        return { kind: "run", label: classifyShellCommand((isObject(block.input) ? block.input : {}).command) };
      case "Grep":
      case "Glob":
        return { kind: "search" };
      default:
        return { kind: "plan" };
    }
  }
  return blocks.some((block) => block.type === "text") ? { kind: "plan" } : null;
}

function plainMarker(line: string): number | null {
  const match = /\[NIRAB-STEP (\d+)\]/.exec(line);
  if (!match) return null;
  const step = Number(match[1]);
  return Number.isInteger(step) && step >= 1 ? step : null;
}

function plainHash(text: string): number {
  let hash = 5381;
  for (let i = 0; i < text.length; i++) hash = (hash * 33 + text.charCodeAt(i)) | 0;
  return hash;
}

function plainFingerprints(event: unknown): number[] {
  const prints: number[] = [];
  for (const block of plainBlocks(event) ?? []) {
    if (block.type !== "tool_use" || (block.name !== "Write" && block.name !== "Edit" && block.name !== "MultiEdit")) continue;
    const input = isObject(block.input) ? block.input : {};
    const path = str(input.file_path) ?? str(input.path) ?? "";
    let content: string;
    if (typeof input.content === "string") content = input.content;
    else if (Array.isArray(input.edits)) content = JSON.stringify(input.edits);
    else content = (str(input.old_string) ?? "") + "\u0000" + (str(input.new_string) ?? "");
    prints.push((plainHash(path) * 31 + plainHash(content)) | 0);
  }
  return prints;
}

// The pair written most often, the first seen of equals; a loop from 24 writes and 5 repeats.
function plainLoop(prints: number[]) {
  const counts = new Map<number, number>();
  for (const print of prints) counts.set(print, (counts.get(print) ?? 0) + 1);
  let best: number | null = null;
  let bestCount = 0;
  for (const [print, count] of counts)
    if (count > bestCount) {
      best = print;
      bestCount = count;
    }
  if (prints.length < 24 || best === null || bestCount < 5) return null;
  return { reason: "loop", fp: best, repeatCount: bestCount };
}

// ---- the awkward lines -------------------------------------------------------------------------

const token = "nrb_live_q\"uo\\te_7731";
const key = "sk-ant-api03-çok-gizli-🔑-value";
const json = (value: unknown) => JSON.stringify(value);
const tool = (name: string, input: unknown) => ({ type: "tool_use", name, input });
const assistant = (...content: unknown[]) => json({ type: "assistant", message: { content } });
const long = "ğüşıöç — 漢字 🚀 ".repeat(20_000);

const lines: [string, string][] = [
  ["the token in a text block, escaped", assistant({ type: "text", text: `using ${token} now` })],
  ["the token raw outside JSON", `export NIRAB_TOKEN=${token}`],
  ["the key split across two fields", assistant(tool("Write", { file_path: "/p/src/env.ts", content: key.slice(0, 9) }), { type: "text", text: key.slice(9) })],
  ["the key in a path and its content", assistant(tool("Write", { file_path: `/p/src/${key}.ts`, content: `const k = "${key}";` }))],
  ["both credentials, back to back", `${token}${key}${token}`],
  ["a very long line of unicode with a write", assistant(tool("Write", { file_path: "C:\\w\\App\\SRC\\a.tsx", content: long }), { type: "text", text: long })],
  ["a lone surrogate and a marker in text", assistant({ type: "text", text: "\ud83d half [NIRAB-STEP 3] done" })],
  ["marker-like texts that are not markers", "[NIRAB-STEP ] [NIRAB-STEP x] [NIRAB-STEP 0] [NIRAB-STEP -2] [nirab-step 4]"],
  ["a marker past every limit", "[NIRAB-STEP 99999999999999999999999]"],
  ["content entries that are not objects", assistant(null, 7, "Write", [tool("Write", {})], tool("Edit", { file_path: "//lib//x.ts", old_string: "a\u0000b", new_string: "" }))],
  ["an edit with old and new strings only", assistant(tool("Edit", { path: "src/a.ts", old_string: "ünïcode\n", new_string: "🚀" }))],
  ["a multi-edit and an edit without strings", assistant(tool("MultiEdit", { file_path: "/a/Pages/b.ts", edits: [{ old_string: "é", new_string: "\\" }] }), tool("Edit", { file_path: 7 }))],
  ["a path of separators only", assistant(tool("Write", { file_path: "\\/\\//", content: "x" }))],
  ["reads, then a shell command", assistant(tool("Read", { file_path: "/p/src/a.ts" }), tool("Bash", { command: "NPM RUN build && npx vitest" }))],
  ["a shell command that installs", assistant(tool("Bash", { command: "cd app && npm i zod" }))],
  ["tool input that is not an object", assistant(tool("Write", "src/a.ts"), tool("Bash", null))],
  ["content that is not an array", json({ type: "assistant", message: { content: { type: "text" } } })],
  ["a system event", json({ type: "system", subtype: "init", session: token })],
  ["a result", json({ type: "result", subtype: "success", result: `done ${token}`, total_cost_usd: 0.5, num_turns: 3 })],
  ["an array at the top", json([{ type: "assistant" }])],
  ["not JSON", "Sayfa hazır ✓"],
  ["an empty line", ""],
];

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({ config: { serviceBaseUrl: "https://svc.example" } });
  useAuthStore.setState({ ...initialAuthState(), nirabToken: token, anthropicKey: key });
});
afterEach(() => uninstallFakeBridge());

describe("the per-line readers", () => {
  it.each(lines)("read %s as the plain reading does", (_name, raw) => {
    const line = redactCredentials(raw);
    expect(line).toBe(plainRedact(raw, [token, key]));
    expect(line).not.toContain(token);
    expect(line).not.toContain(json(token).slice(1, -1));
    expect(line).not.toContain(key);
    let event: unknown;
    try {
      event = JSON.parse(line);
    } catch {
      event = undefined;
    }
    expect(classifyStreamEvent(event)).toBe(plainClassify(event));
    expect(streamLineToLogEntry(line, "stdout", event)).toEqual(plainLogEntry(event));
    expect(streamLineToLogEntry(line, "stdout")).toEqual(plainLogEntry(event));
    expect(parsePlanStepMarker(line)).toBe(plainMarker(line));
    expect(writeFingerprints(event)).toEqual(plainFingerprints(event));
  });

  it("redacts with the credentials signed in at each call", () => {
    const line = `${token} ${key}`;
    expect(redactCredentials(line)).toBe(`${redactedMark} ${redactedMark}`);
    useAuthStore.setState({ nirabToken: null });
    expect(redactCredentials(line)).toBe(`${token} ${redactedMark}`);
    useAuthStore.setState({ anthropicKey: "short" });
    expect(redactCredentials(line)).toBe(line);
    useAuthStore.setState({ nirabToken: key });
    expect(redactCredentials(line)).toBe(`${token} ${redactedMark}`);
    expect(redactCredentials(line, [token])).toBe(`${redactedMark} ${key}`);
  });

  it("shorten paths as the plain reading does", () => {
    const inputs = [{ file_path: "a//b/Lib/c//d.ts" }, { file_path: "/x/y" }, { file_path: "/" }, { notebook_path: "\\\\srv\\share\\app\\n.ipynb" }, { file_path: "  /src/ " }, { file_path: "/a/L\u0130B/\u017Frc/x.ts" }, { file_path: "/a/ÇomponentsX/STYLES/y.css" }];
    for (const input of inputs) expect(shortenToolPath(input)).toBe(plainShortPath(input));
  });
});

describe("the loop detector over many writes", () => {
  // Thousands of distinct writes grow the count table several times; the repeated pairs tie.
  it.each([
    ["distinct writes with two tied repeats", 5000, [7, 7]],
    ["a single write repeated among few", 30, [6]],
    ["no repeat at all", 3000, []],
  ])("finds what the plain count finds: %s", (_name, distinct, repeats) => {
    const events: unknown[] = [];
    for (let i = 0; i < distinct; i++) events.push(JSON.parse(assistant(tool(i % 2 ? "Write" : "Edit", { file_path: `src/f${i}.ts`, content: `v${i}` }))));
    repeats.forEach((times, n) => {
      for (let i = 0; i < times; i++)
        events.splice((i * 131 + n * 17) % events.length, 0, JSON.parse(assistant(tool("Write", { file_path: `src/loop${n}.ts`, content: "same" }))));
    });
    const detector = new LoopDetector();
    for (const event of events) detector.pushEvent(event);
    const prints = events.flatMap(plainFingerprints);
    expect(detector.writeCount).toBe(prints.length);
    expect(detector.looksStuck()).toEqual(plainLoop(prints));
  });
});

describe("a streamed run's answer", () => {
  const result = (text: string) => json({ type: "result", subtype: "success", result: text, num_turns: 2 });
  it.each([
    ["an early result followed by many lines", [result("early"), ...lines.map(([, line]) => line).filter((line) => !line.includes('"result"'))]],
    ["two results, the later one within the tail", [result("first"), ...Array(9).fill("noise"), result("second"), "after"]],
    ["no result at all", lines.map(([, line]) => line).filter((line) => !line.includes('"result"'))],
    ["a result as the only line", [result("only")]],
  ])("is the one the whole output gives: %s", async (_name, output) => {
    bridge.handle("exec_streamed", streamedChild(bridge, output.map((stdout) => ({ stdout })), 3));
    const answer = await runAgentStreamed("p", { cwd: "/home/u/NirabProjects/shop" });
    const whole = agentResultFromStream({ stdoutLines: output.map((line) => redactCredentials(line)), stderrLines: [], code: 3 }, 0, null);
    expect({ ...answer, durationMs: 0 }).toEqual({ ...redactResult(whole), durationMs: 0 });
  });
});
