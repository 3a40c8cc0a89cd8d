// Readers of the agent's stream-json output: one JSON event per standard-output line. Each line
// becomes an activity word, a build-log entry and possibly a plan-step marker.

import type { AgentActivity, AgentStream } from "./runTypes";

export type ShellLabel = "build" | "test" | "install" | "git" | "cmd";

export type BuildLogEntry =
  | { kind: "message"; text: string }
  | { kind: "edit"; path: string }
  | { kind: "create"; path: string }
  | { kind: "run"; label: ShellLabel }
  | { kind: "search" }
  | { kind: "plan" };

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// The parsed event of a line, or undefined when the line is not JSON.
export function parseJsonLine(line: string): unknown {
  try {
    return JSON.parse(line);
  } catch {
    return undefined;
  }
}

// The content of an assistant event, as it came: readers skip the entries that are not objects
// themselves, so no line costs a copy of its content.
function contentBlocks(event: unknown): readonly unknown[] | null {
  if (!isObject(event) || event.type !== "assistant") return null;
  const message = event.message;
  if (!isObject(message) || !Array.isArray(message.content)) return null;
  return message.content;
}

function hasTextBlock(blocks: readonly unknown[]): boolean {
  return blocks.some((block) => isObject(block) && block.type === "text");
}

function toolInput(block: JsonObject): JsonObject {
  return isObject(block.input) ? block.input : {};
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

const depsCommand = /npm (install|i|ci)\b/;
const testActivityCommand = /\btest\b|vitest|jest/;

export function classifyStreamEvent(event: unknown): AgentActivity | null {
  if (!isObject(event)) return null;
  if (event.type === "system") return "start";
  if (event.type !== "assistant") return null;
  const blocks = contentBlocks(event) ?? [];
  for (const block of blocks) {
    if (!isObject(block) || block.type !== "tool_use") continue;
    switch (block.name) {
      case "Bash": {
        const command = textOf(toolInput(block).command);
        if (depsCommand.test(command)) return "deps";
        if (testActivityCommand.test(command)) return "test";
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
  return hasTextBlock(blocks) ? "plan" : null;
}

export interface ResultEvent {
  text: string;
  costUsd?: number;
  numTurns?: number;
  subtype?: string;
  isError: boolean;
}

export function isResultEvent(event: unknown): event is JsonObject {
  return isObject(event) && event.type === "result";
}

// The last line whose event has type "result", searched from the end.
export function findResultEvent(lines: readonly string[]): ResultEvent | null {
  for (let i = lines.length - 1; i >= 0; i--) {
    const event = parseJsonLine(lines[i]);
    if (!isResultEvent(event)) continue;
    const subtype = typeof event.subtype === "string" ? event.subtype : undefined;
    const found: ResultEvent = {
      text: textOf(event.result),
      isError: event.is_error === true || (subtype !== undefined && subtype !== "success"),
    };
    if (typeof event.total_cost_usd === "number") found.costUsd = event.total_cost_usd;
    if (typeof event.num_turns === "number") found.numTurns = event.num_turns;
    if (subtype !== undefined) found.subtype = subtype;
    return found;
  }
  return null;
}

const pathRoots = new Set(["src", "app", "pages", "components", "lib", "public", "assets", "styles"]);
// Most parts of a path (file names above all) are longer than any root, and need no lower-casing.
const longestRoot = Math.max(...[...pathRoots].map((root) => root.length));
const isPathRoot = (part: string) => part.length <= longestRoot && pathRoots.has(part.toLowerCase());

// A tool's file path as the founder should read it: from the first well-known source folder on,
// else the file name alone.
export function shortenToolPath(input: unknown): string | null {
  const fields = isObject(input) ? input : {};
  const raw = typeof fields.file_path === "string" ? fields.file_path : fields.notebook_path;
  if (typeof raw !== "string" || raw.trim() === "") return null;
  const parts = (raw.includes("\\") ? raw.replace(/\\/g, "/") : raw).split("/");
  let root = -1;
  let last = -1;
  for (let i = 0; i < parts.length; i++) {
    if (parts[i] === "") continue;
    last = i;
    if (root < 0 && isPathRoot(parts[i])) root = i;
  }
  if (last < 0) return null;
  if (root < 0) return parts[last];
  let short = parts[root];
  for (let i = root + 1; i < parts.length; i++) if (parts[i] !== "") short += "/" + parts[i];
  return short;
}

const runnerGroup = "(?:npm(?: run)?|pnpm(?: run)?|yarn(?: run)?|bun(?: run)?)";
const buildCommand = new RegExp(`\\b(?:${runnerGroup} build|vite build|tsc|${runnerGroup} lint)\\b`);
const testCommand = new RegExp(`\\b(?:${runnerGroup} test|vitest|jest)\\b`);
const installCommand = /\b(npm (i|ci|install)|yarn( add| install)?|pnpm (i|add|install)|bun (i|add|install))\b/;

export function classifyShellCommand(command: unknown): ShellLabel {
  const text = textOf(command).toLowerCase();
  if (buildCommand.test(text)) return "build";
  if (testCommand.test(text)) return "test";
  if (installCommand.test(text)) return "install";
  if (/\bgit\b/.test(text)) return "git";
  return "cmd";
}

// `stream` absent: a note of the application itself rather than an agent line.
export function streamLineToLogEntry(line: string, stream?: AgentStream, event?: unknown): BuildLogEntry | null {
  if (stream === "stderr") return null;
  if (stream === undefined) {
    const text = line.trim();
    return text === "" ? null : { kind: "message", text };
  }
  const blocks = contentBlocks(event !== undefined ? event : parseJsonLine(line));
  if (!blocks) return null;
  for (const block of blocks) {
    if (!isObject(block) || block.type !== "tool_use") continue;
    switch (block.name) {
      case "Edit":
      case "MultiEdit":
      case "NotebookEdit": {
        const path = shortenToolPath(block.input);
        return path === null ? { kind: "plan" } : { kind: "edit", path };
      }
      case "Write": {
        const path = shortenToolPath(block.input);
        return path === null ? { kind: "plan" } : { kind: "create", path };
      }
      case "Read":
        continue;
      case "Bash":
        return { kind: "run", label: classifyShellCommand(toolInput(block).command) };
      case "Grep":
      case "Glob":
        return { kind: "search" };
      default:
        return { kind: "plan" };
    }
  }
  return hasTextBlock(blocks) ? { kind: "plan" } : null;
}

// The agent prints "[NIRAB-STEP n]" as it starts each plan step; the raw line is searched, so a
// marker inside the event's JSON text counts.
const planStepMarker = /\[NIRAB-STEP (\d+)\]/;

export function parsePlanStepMarker(line: string): number | null {
  // Almost no line holds a marker; the plain search turns those away before the pattern runs.
  if (!line.includes("[NIRAB-STEP ")) return null;
  const match = planStepMarker.exec(line);
  if (!match) return null;
  const step = Number(match[1]);
  return Number.isInteger(step) && step >= 1 ? step : null;
}
