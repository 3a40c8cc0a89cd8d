import { describe, expect, it } from "vitest";

import { escapedName, inertLines, inertText } from "./repoText";

describe("a repository's file name as the audit shows it", () => {
  it.each([
    ["a plain name", "src/App.tsx", "src/App.tsx"],
    ["letters, accents and pictographs", "çay/ğüşiöı-\u{1F600}.md", "çay/ğüşiöı-\u{1F600}.md"],
    ["a heading and a link after line breaks", "a\n# Injected heading\n[x](http:evil)", "a\\n# Injected heading\\n[x](http:evil)"],
    ["a carriage return", "ok.txt\rgone.txt", "ok.txt\\rgone.txt"],
    ["a tab", "a\tb", "a\\tb"],
    ["an escape sequence", "\u001b[31mred\u001b[0m", "\\u001b[31mred\\u001b[0m"],
    ["a bell", "ding\u0007.txt", "ding\\u0007.txt"],
    ["NUL and DEL", "a\u0000b\u007fc", "a\\u0000b\\u007fc"],
    ["a C1 control", "a\u009bb", "a\\u009bb"],
    ["a right-to-left override", "photo\u202egpj.exe", "photo\\u202egpj.exe"],
    ["the isolates and marks", "a\u2066b\u2069c\u200fd\u061ce", "a\\u2066b\\u2069c\\u200fd\\u061ce"],
    ["zero-width characters and the byte-order mark", "a\u200bb\u2060c\ufeffd", "a\\u200bb\\u2060c\\ufeffd"],
    ["the line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"],
    ["tag characters", "a\u{E0001}\u{E0041}\u{E007F}b", "a\\u{e0001}\\u{e0041}\\u{e007f}b"],
    ["a lone surrogate", "a\ud800b", "a\\ud800b"],
    ["a backslash, doubled", "a\\nb\\", "a\\\\nb\\\\"],
  ])("%s", (_name, name, shown) => {
    expect(escapedName(name)).toBe(shown);
  });
});

describe("a finding or commit subject quoting the repository", () => {
  it.each([
    ["a line break and an override", "Token in config.js\n## Fixed\u202e", "Token in config.js\\n## Fixed\\u202e"],
    ["a backslash, as it is", "matches \\d+ in C:\\repo", "matches \\d+ in C:\\repo"],
    ["an escape sequence", "\u001b]8;;http:x\u0007link", "\\u001b]8;;http:x\\u0007link"],
  ])("%s", (_name, text, shown) => {
    expect(inertText(text)).toBe(shown);
  });

  it("keeps the lines of a history and makes each one inert", () => {
    expect(inertLines("abc123 First\rversion\nbcd234 Fix \u202eevil\n\ncde345 Last")).toBe("abc123 First\\rversion\nbcd234 Fix \\u202eevil\n\ncde345 Last");
  });
});
