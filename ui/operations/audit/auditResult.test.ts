import { describe, expect, it } from "vitest";

import { auditGates, parseAuditGates, parseAuditResult } from "./auditResult";

const token = "ghp_1234567890abcdefghijABCDEFGHIJ";
const allMissing = ["spec", "architecture", "tests", "review", "observability"].map((gate) => ({ gate, status: "missing", note: "" }));

describe("reading the audit answer", () => {
  it("keeps the gates in their fixed order", () => {
    expect([...auditGates]).toEqual(["spec", "architecture", "tests", "review", "observability"]);
  });

  it.each([
    ["an empty answer", ""],
    ["prose without an object", "I could not read the repository."],
    ["a broken object", "{ summary: oops }"],
    ["a list instead of an object", '["a"]'],
    ["a closing brace before the opening one", "} then {"],
  ])("%s gives the defaults", (_name, text) => {
    expect(parseAuditResult(text)).toEqual({
      summary: "",
      stack: [],
      present: [],
      missing: [],
      risks: [],
      maturity: "unknown",
      gates: allMissing,
    });
  });

  it("reads the object between the first { and the last } of prose around it", () => {
    const answer = `Here is my audit:\n\`\`\`json\n${JSON.stringify({
      summary: "A shop {with braces}.",
      stack: ["React", 7, "Vite"],
      present: ["Tests"],
      missing: "CI",
      risks: [],
      maturity: "mvp",
      gates: [{ gate: "tests", status: "partial", note: "Two tests" }],
    })}\n\`\`\`\nHope that helps.`;
    const result = parseAuditResult(answer);
    expect(result.summary).toBe("A shop {with braces}.");
    expect(result.stack).toEqual(["React", "Vite"]);
    expect(result.present).toEqual(["Tests"]);
    expect(result.missing).toEqual([]);
    expect(result.maturity).toBe("mvp");
    expect(result.gates[2]).toEqual({ gate: "tests", status: "partial", note: "Two tests" });
  });

  it.each([
    ["prototype", "prototype"],
    ["production", "production"],
    ["unknown", "unknown"],
    ["MVP", "unknown"],
    ["beta", "unknown"],
    [3, "unknown"],
  ])("maturity %j reads as %s", (maturity, expected) => {
    expect(parseAuditResult(JSON.stringify({ maturity })).maturity).toBe(expected);
  });

  it("keeps the first 20 texts of each list", () => {
    const many = Array.from({ length: 25 }, (_, i) => `risk ${i + 1}`);
    const result = parseAuditResult(JSON.stringify({ risks: many }));
    expect(result.risks).toHaveLength(20);
    expect(result.risks[19]).toBe("risk 20");
  });

  it("redacts a token in the risks, the summary, the lists and the gate notes", () => {
    const result = parseAuditResult(
      JSON.stringify({
        summary: `Deploys with ${token}.`,
        stack: ["API_KEY = abc123"],
        present: [`config has password: "hunter 2"`],
        missing: [],
        risks: [`A GitHub token is committed in config.js: ${token}`],
        gates: [{ gate: "review", status: "present", note: `reviewed, key sk-live-abcdefghijklmnop1234` }],
      }),
    );
    expect(result.risks).toEqual(["A GitHub token is committed in config.js: [redacted]"]);
    expect(result.summary).toBe("Deploys with [redacted].");
    expect(result.stack).toEqual(["API_KEY = [redacted]"]);
    expect(result.present).toEqual(['config has password: "[redacted]"']);
    expect(result.gates[3].note).toBe("reviewed, key [redacted]");
    expect(JSON.stringify(result)).not.toContain(token);
  });

  it("escapes the characters of quoted file names that would act on the screen or in the report", () => {
    const result = parseAuditResult(
      JSON.stringify({
        summary: "A shop.\n# Injected heading",
        stack: ["React\u202e"],
        present: ["notes\u0007.md"],
        missing: [],
        risks: [`Token in a\n[click](http:evil)\rb.js: ${token}`],
        gates: [{ gate: "tests", status: "partial", note: "in \u001b[2Jt.test.js" }],
      }),
    );
    expect(result.summary).toBe("A shop.\\n# Injected heading");
    expect(result.stack).toEqual(["React\\u202e"]);
    expect(result.present).toEqual(["notes\\u0007.md"]);
    expect(result.risks).toEqual(["Token in a\\n[click](http:evil)\\rb.js: [redacted]"]);
    expect(result.gates[2].note).toBe("in \\u001b[2Jt.test.js");
  });
});

describe("reading the gates", () => {
  it.each([
    ["not a list", { gate: "spec" }, allMissing],
    [
      "a gate listed twice takes the later entry",
      [
        { gate: "spec", status: "present", note: "first" },
        { gate: "spec", status: "partial", note: "second" },
      ],
      [{ gate: "spec", status: "partial", note: "second" }, ...allMissing.slice(1)],
    ],
    [
      "an unknown gate is ignored",
      [{ gate: "security", status: "present", note: "x" }, { gate: "Spec", status: "present" }],
      allMissing,
    ],
    [
      "an unknown status is missing and a note that is no text is empty",
      [{ gate: "observability", status: "great", note: 5 }, "tests", null],
      allMissing,
    ],
    [
      "gates in another order come out in the fixed order",
      [
        { gate: "observability", status: "present", note: "Sentry" },
        { gate: "architecture", status: "partial", note: "one big file" },
      ],
      [
        allMissing[0],
        { gate: "architecture", status: "partial", note: "one big file" },
        allMissing[2],
        allMissing[3],
        { gate: "observability", status: "present", note: "Sentry" },
      ],
    ],
  ])("%s", (_name, value, expected) => {
    expect(parseAuditGates(value)).toEqual(expected);
  });
});
