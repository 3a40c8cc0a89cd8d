// Every request of the interface has a time limit over its whole reply: a request to the web
// service leaves through `serviceCall` (account/serviceCall.ts), any other through
// `fetchWithTimeout` (agent/npmRunner.ts); both rest on the one limited fetch of
// shell/timedFetch.ts. A product module that calls the platform's `fetch` itself would bring back
// the wait without an end, so this test names every such call.

import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

import { floors, isTestCode, sourceFiles, uiRoot as root } from "./shell/testing/productModules";

// The one module that hands requests to the platform.
const limitedFetch = "shell/timedFetch.ts";



// The text with its comments and the contents of its string literals blanked, so that a word in
// a sentence or a prompt is not taken for a call.
export function codeOnly(text: string): string {
  return text
    .replace(/\/\*[\s\S]*?\*\//g, (comment) => comment.replace(/[^\n]/g, " "))
    .replace(/\/\/[^\n]*/g, " ")
    .replace(/(["'`])(?:\\.|(?!\1)[^\\\n])*\1/g, '""');
}

// The lines of a module that call the platform's fetch: `fetch(...)`, `globalThis.fetch(...)`,
// `window.fetch(...)`, `self.fetch(...)`. A member of one's own (`deps.fetch(id)`) or a method
// signature (`fetch(id: string): Promise<...>;`) is not one.
export function directFetches(text: string): string[] {
  const lines = text.split("\n");
  return codeOnly(text)
    .split("\n")
    .flatMap((line, index) =>
      /(?:^|[^.\w$]|\b(?:globalThis|window|self)\.)fetch\s*\(/.test(line) && !/^\s*fetch\s*\([^)]*\)\s*:/.test(line)
        ? [`${index + 1}: ${lines[index].trim()}`]
        : [],
    );
}

describe("the interface's requests", () => {
  it("never call the platform's fetch outside the one limited fetch", () => {
    const found = sourceFiles(root)
      .filter((file) => floors.includes(file.split(path.sep)[0]) && !isTestCode(file) && file !== limitedFetch)
      .flatMap((file) => directFetches(readFileSync(path.join(root, file), "utf8")).map((line) => `${file}:${line}`));
    expect(found).toEqual([]);
  });
});

describe("finding a direct fetch", () => {
  it.each([
    ["a call of the platform's fetch", `const reply = await fetch(serviceApiUrl("config"));`, 1],
    ["one through the global object", `await globalThis.fetch(url, { method: "POST" });`, 1],
    ["one through the window", `void window.fetch(url);`, 1],
    ["fetch handed on as a function", `deployProduct(request, onPhase, { fetch: (...args) => fetch(...args) });`, 1],
    ["a call spread over lines", `await fetch(\n  url,\n  init,\n);`, 1],
    ["a call after a comment of several lines", `/* one\n two */ await fetch(url);`, 1],
    ["a member of one's own", `const messages = await deps.fetch(clientId);`, 0],
    ["a method signature", `  fetch(clientId: string): Promise<PhoneMessage[]>;`, 0],
    ["a name that ends in fetch", `await prefetch(url); await refetch();`, 0],
    ["the word in a comment", `// a stalled fetch(url) never ends`, 0],
    ["the word in a text", `const hint = "fetch(url) failed";`, 0],
    ["the type of fetch", `fetchFn: typeof fetch = fetch,`, 0],
  ])("sees %s", (_, text, count) => {
    expect(directFetches(text)).toHaveLength(count);
  });
});
