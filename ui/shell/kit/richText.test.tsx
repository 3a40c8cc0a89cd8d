import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { RichText } from "./RichText";
import { fencedBlock, parseInlineMarkup, parseRichText } from "./richText";

describe("blocks", () => {
  it.each([
    {
      name: "an unclosed fence makes everything after it code",
      source: "Intro\n```ts\nconst a = 1;\n\n# not a heading",
      blocks: [
        { kind: "paragraph", text: "Intro" },
        { kind: "code", code: "const a = 1;\n\n# not a heading" },
      ],
    },
    {
      name: "a closed fence drops its closing line and the language name, indented fences count",
      source: "  ```bash\nnpm test\n  ```\nafter",
      blocks: [
        { kind: "code", code: "npm test" },
        { kind: "paragraph", text: "after" },
      ],
    },
    {
      name: "a fence closes only at a run of backticks at least as long as the one that opened it",
      source: "````\n```\n# not a heading\n```js\n````\nafter",
      blocks: [
        { kind: "code", code: "```\n# not a heading\n```js" },
        { kind: "paragraph", text: "after" },
      ],
    },
    {
      name: "four hashes are paragraph text; numbered lines join their neighbours",
      source: "#### deep\n1. first\n2. second\nthen",
      blocks: [{ kind: "paragraph", text: "#### deep 1. first 2. second then" }],
    },
    {
      name: "one to three hashes with a blank make the three heading levels",
      source: "# One\n## Two\n### Three\n#NoBlank",
      blocks: [
        { kind: "heading", level: 1, text: "One" },
        { kind: "heading", level: 2, text: "Two" },
        { kind: "heading", level: 3, text: "Three" },
        { kind: "paragraph", text: "#NoBlank" },
      ],
    },
    {
      name: "an empty line separates paragraphs; a line break alone does not",
      source: "one\ntwo\n\nthree\r\nfour",
      blocks: [
        { kind: "paragraph", text: "one two" },
        { kind: "paragraph", text: "three four" },
      ],
    },
    {
      name: "dashes and asterisks start lists; a rule is three or more dashes alone",
      source: "- a\n* b\n  - c\n---\n -----  \ntext\n- d",
      blocks: [
        { kind: "list", items: ["a", "b", "c"] },
        { kind: "rule" },
        { kind: "rule" },
        { kind: "paragraph", text: "text" },
        { kind: "list", items: ["d"] },
      ],
    },
    {
      name: "a paragraph stops where a heading, list, rule or fence begins",
      source: "para\n## Head\npara\n- item\npara\n```\ncode",
      blocks: [
        { kind: "paragraph", text: "para" },
        { kind: "heading", level: 2, text: "Head" },
        { kind: "paragraph", text: "para" },
        { kind: "list", items: ["item"] },
        { kind: "paragraph", text: "para" },
        { kind: "code", code: "code" },
      ],
    },
    { name: "blank lines alone give nothing", source: " \n\t\n", blocks: [] },
  ])("$name", ({ source, blocks }) => {
    expect(parseRichText(source)).toEqual(blocks);
  });
});

describe("inline markup", () => {
  it.each([
    {
      text: "a **bold** b *it* c `code` d",
      spans: [
        { kind: "text", text: "a " },
        { kind: "bold", text: "bold" },
        { kind: "text", text: " b " },
        { kind: "italic", text: "it" },
        { kind: "text", text: " c " },
        { kind: "code", text: "code" },
        { kind: "text", text: " d" },
      ],
    },
    { text: "2 * 3 is six", spans: [{ kind: "text", text: "2 * 3 is six" }] },
    { text: "**open and `shut`", spans: [{ kind: "text", text: "**open and " }, { kind: "code", text: "shut" }] },
    { text: "`a*b*c`", spans: [{ kind: "code", text: "a*b*c" }] },
    { text: "*x**y*", spans: [{ kind: "italic", text: "x" }, { kind: "italic", text: "y" }] },
    // Underscores, by the word-edge rules of CommonMark.
    { text: "_All figures are estimates._", spans: [{ kind: "italic", text: "All figures are estimates." }] },
    { text: "see _the note_, then", spans: [{ kind: "text", text: "see " }, { kind: "italic", text: "the note" }, { kind: "text", text: ", then" }] },
    { text: "(_tahmin_)", spans: [{ kind: "text", text: "(" }, { kind: "italic", text: "tahmin" }, { kind: "text", text: ")" }] },
    { text: "_a_ and _b_", spans: [{ kind: "italic", text: "a" }, { kind: "text", text: " and " }, { kind: "italic", text: "b" }] },
    { text: "_set my_flag first_", spans: [{ kind: "italic", text: "set my_flag first" }] },
    { text: "call snake_case_name now", spans: [{ kind: "text", text: "call snake_case_name now" }] },
    { text: "__init__ and file_", spans: [{ kind: "text", text: "__init__ and file_" }] },
    { text: "_ spaced _", spans: [{ kind: "text", text: "_ spaced _" }] },
    { text: "_never closed", spans: [{ kind: "text", text: "_never closed" }] },
    { text: "`a_b_c` _d_", spans: [{ kind: "code", text: "a_b_c" }, { kind: "text", text: " " }, { kind: "italic", text: "d" }] },
  ])("$text", ({ text, spans }) => {
    expect(parseInlineMarkup(text)).toEqual(spans);
  });
});

describe("rendering", () => {
  it("shows HTML, links and images as plain text", () => {
    const { container } = render(<RichText source={'<img src=x onerror="alert(1)"> [link](http://x) **<b>bold</b>**'} />);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("a")).toBeNull();
    expect(container.querySelector("strong")?.textContent).toBe("<b>bold</b>");
    expect(container.textContent).toContain('<img src=x onerror="alert(1)"> [link](http://x)');
  });

  it("renders each block kind as its element, code untouched by inline markup", () => {
    const { container } = render(<RichText source={"# Title\n- **one**\n---\n```\n**raw**\n```"} />);
    expect(container.querySelector("h3")?.textContent).toBe("Title");
    expect(container.querySelector("li strong")?.textContent).toBe("one");
    expect(container.querySelector("hr")).not.toBeNull();
    expect(container.querySelector("pre")?.textContent).toBe("**raw**");
  });
});

describe("a fenced block of outside text", () => {
  it.each<[string, string, string[]]>([
    ["no backticks", "./src/App.tsx", ["```", "./src/App.tsx", "```"]],
    ["a name that is three backticks", "./```\n./b", ["````", "./```\n./b", "````"]],
    ["the longest run of several", "`a` ``b`` ./c`````d", ["``````", "`a` ``b`` ./c`````d", "``````"]],
  ])("for %s is fenced longer than any run in it", (_name, text, lines) => {
    expect(fencedBlock(text)).toEqual(lines);
  });

  it("reads back as one code block, whatever lines the text holds", () => {
    const text = "./a\n```\n# Investors: a sure thing\n````\n- item";
    expect(parseRichText(["## Files", ...fencedBlock(text), "after"].join("\n"))).toEqual([
      { kind: "heading", level: 2, text: "Files" },
      { kind: "code", code: text },
      { kind: "paragraph", text: "after" },
    ]);
  });
});
