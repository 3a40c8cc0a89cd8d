import { describe, expect, it } from "vitest";
import {
  classifyShellCommand,
  classifyStreamEvent,
  findResultEvent,
  parsePlanStepMarker,
  shortenToolPath,
  streamLineToLogEntry,
} from "./streamEvents";

const tool = (name: string, input: Record<string, unknown> = {}) => ({ type: "tool_use", name, input });
const text = (t: string) => ({ type: "text", text: t });
const assistant = (...content: unknown[]) => ({ type: "assistant", message: { content } });

describe("shell command labels", () => {
  it.each([
    ["pnpm run lint", "build"],
    ["npm run build", "build"],
    ["npx vite build --mode production", "build"],
    ["tsc --noEmit", "build"],
    ["NPM RUN BUILD", "build"],
    ["npx vitest run", "test"],
    ["npm test", "test"],
    ["bun run test", "test"],
    ["jest --watch=false", "test"],
    ["yarn", "install"],
    ["npm ci", "install"],
    ["pnpm add zod", "install"],
    ["git status", "git"],
    ["git init && git add -A", "git"],
    ["ls -la", "cmd"],
    ["gitk", "cmd"],
    [undefined, "cmd"],
  ])("%s → %s", (command, label) => {
    expect(classifyShellCommand(command)).toBe(label);
  });
});

describe("short tool paths", () => {
  it.each([
    [{ file_path: "C:\\proj\\src\\components\\App.tsx" }, "src/components/App.tsx"],
    [{ file_path: "/tmp/x/notes.md" }, "notes.md"],
    [{ file_path: "/home/u/NirabProjects/shop/Public/logo.svg" }, "Public/logo.svg"],
    [{ file_path: "/a/app/src/main.tsx" }, "app/src/main.tsx"],
    [{ notebook_path: "/x/lib/nb.ipynb" }, "lib/nb.ipynb"],
    [{ file_path: "   " }, null],
    [{ file_path: 7 }, null],
    [{}, null],
    [null, null],
  ])("%o → %s", (input, short) => {
    expect(shortenToolPath(input)).toBe(short);
  });
});

describe("activity of a stream event", () => {
  it.each([
    [{ type: "system", subtype: "init" }, "start"],
    [{ type: "result", subtype: "success" }, null],
    [assistant(tool("Bash", { command: "npm install react" })), "deps"],
    [assistant(tool("Bash", { command: "npm ci" })), "deps"],
    [assistant(tool("Bash", { command: "npx vitest run" })), "test"],
    [assistant(tool("Bash", { command: "npm run build" })), "run"],
    [assistant(tool("Bash", { command: "NPM INSTALL" })), "run"],
    [assistant(tool("MultiEdit")), "write"],
    [assistant(tool("LS")), "read"],
    [assistant(tool("WebSearch"), tool("Grep")), "read"],
    [assistant(tool("TodoWrite"), text("ok")), "plan"],
    [assistant(text("thinking")), "plan"],
    [assistant(tool("TodoWrite")), null],
    [{ type: "user", message: { content: [text("x")] } }, null],
    [[1, 2], null],
    ["text", null],
    [undefined, null],
  ])("%o → %s", (event, activity) => {
    expect(classifyStreamEvent(event)).toBe(activity);
  });
});

describe("build-log entries", () => {
  const line = (event: unknown) => JSON.stringify(event);

  it.each([
    [line(assistant(tool("Read", { file_path: "/p/src/a.ts" }), tool("Bash", { command: "npm test" }))), { kind: "run", label: "test" }],
    [line(assistant(tool("Read", { file_path: "/p/src/a.ts" }))), null],
    [line(assistant(tool("Read"), text("Looking"))), { kind: "plan" }],
    [line(assistant(tool("Edit", { file_path: "/p/src/App.tsx" }))), { kind: "edit", path: "src/App.tsx" }],
    [line(assistant(tool("NotebookEdit", { notebook_path: "/p/x.ipynb" }))), { kind: "edit", path: "x.ipynb" }],
    [line(assistant(tool("Edit"))), { kind: "plan" }],
    [line(assistant(tool("Write", { file_path: "/p/src/new.ts" }), tool("Bash", { command: "ls" }))), { kind: "create", path: "src/new.ts" }],
    [line(assistant(tool("Write"))), { kind: "plan" }],
    [line(assistant(tool("Glob"))), { kind: "search" }],
    [line(assistant(tool("WebFetch"))), { kind: "plan" }],
    [line({ type: "system" }), null],
    ["not json", null],
  ])("%s → %o", (raw, entry) => {
    expect(streamLineToLogEntry(raw, "stdout")).toEqual(entry);
  });

  it("takes notes of the application and ignores standard error", () => {
    expect(streamLineToLogEntry("  [model] retrying with a stronger model…  ")).toEqual({
      kind: "message",
      text: "[model] retrying with a stronger model…",
    });
    expect(streamLineToLogEntry("   ")).toBeNull();
    expect(streamLineToLogEntry(line(assistant(tool("Glob"))), "stderr")).toBeNull();
  });

  it("uses the given event before parsing the line", () => {
    expect(streamLineToLogEntry("garbage", "stdout", assistant(tool("Grep")))).toEqual({ kind: "search" });
  });
});

describe("plan-step markers", () => {
  it.each([
    ["[NIRAB-STEP 3] Cart", 3],
    ['{"type":"assistant","message":{"content":[{"type":"text","text":"[NIRAB-STEP 12] go"}]}}', 12],
    ["[NIRAB-STEP 0] nothing", null],
    ["[NIRAB-STEP 0] then [NIRAB-STEP 2]", null],
    ["[NIRAB-STEP x]", null],
    ["[nirab-step 2]", null],
    ["no marker", null],
  ])("%s → %s", (raw, step) => {
    expect(parsePlanStepMarker(raw)).toBe(step);
  });
});

describe("the result line", () => {
  it("is the last result event, searched from the end past lines that are not JSON", () => {
    const lines = [
      '{"type":"result","subtype":"success","result":"old"}',
      '{"type":"assistant","message":{"content":[]}}',
      '{"type":"result","subtype":"success","is_error":false,"result":"done","total_cost_usd":1.5,"num_turns":9}',
      "trailing garbage",
    ];
    expect(findResultEvent(lines)).toEqual({ text: "done", costUsd: 1.5, numTurns: 9, subtype: "success", isError: false });
  });

  it.each([
    ['{"type":"result","subtype":"error_max_turns","is_error":false}', true],
    ['{"type":"result","subtype":"success","is_error":true,"result":"x"}', true],
    ['{"type":"result","is_error":false,"result":7}', false],
  ])("%s is an error: %s", (raw, isError) => {
    expect(findResultEvent([raw])?.isError).toBe(isError);
  });

  it("is absent without a result event", () => {
    expect(findResultEvent(["{}", "[1]", '{"type":"system"}'])).toBeNull();
  });
});
