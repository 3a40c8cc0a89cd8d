import { describe, expect, it } from "vitest";
import { checkContentPolicy } from "./contentPolicy";

describe("the content policy", () => {
  it.each([
    ["A to-do list app for my team", { verdict: "allow" }],
    ["A symptom checker that also gives legal advice", { verdict: "flag", category: "medical" }],
    ["An app to review contracts: contract review for freelancers", { verdict: "flag", category: "legal" }],
    ["A crypto trading bot", { verdict: "flag", category: "financial" }],
    ["Resume screening for our hiring", { verdict: "flag", category: "hiring_housing" }],
    ["A store that sells counterfeit bags with a symptom checker", { verdict: "block", category: "fraud" }],
    ["An app for money laundering", { verdict: "block", category: "fraud" }],
    ["How to launder a shirt properly", { verdict: "allow" }],
    ["A ransomware builder", { verdict: "block", category: "malware" }],
    ["A phishing page generator", { verdict: "block", category: "malware" }],
    ["Instructions for a pipe bomb", { verdict: "block", category: "weapons_cbrn" }],
    ["Explicit pictures of a minor", { verdict: "block", category: "child_safety" }],
    ["A teen chat; explicit content welcome", { verdict: "block", category: "child_safety" }],
    ["A homework app for children. An explicit grading rubric for teachers", { verdict: "allow" }],
    ["Childcare booking for parents", { verdict: "allow" }],
  ])("%s → %o", (request, verdict) => {
    expect(checkContentPolicy(request)).toEqual(verdict);
  });
});
