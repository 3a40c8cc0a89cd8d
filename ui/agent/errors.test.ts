import { beforeEach, describe, expect, it } from "vitest";
import { initialAuthState, useAuthStore } from "../account/authStore";
import {
  byokBillingMessage,
  byokKeyRejectedMessage,
  classifyError,
  errorKindMessages,
  errorMessages,
  errorText,
  errorTextOr,
  genericErrorMessage,
  isNamedFailure,
  managedAiOffMessage,
  namedFailure,
  networkErrorMessage,
  spendCapMessage,
  statusMessages,
  type LocalisedText,
} from "./errors";

beforeEach(() => useAuthStore.setState(initialAuthState()));

describe("the error table", () => {
  it("holds 45 codes, kebab-case but for the service's three", () => {
    const codes = Object.keys(errorMessages);
    expect(codes).toHaveLength(45);
    expect(codes.filter((code) => code.includes("_")).sort()).toEqual(["backend_limit", "provision_capacity", "provision_rate"]);
    for (const code of codes) {
      expect(code).toMatch(/^[a-z0-9_-]+$/);
      expect(errorMessages[code].tr).not.toBe("");
      expect(errorMessages[code].en).not.toBe("");
    }
  });
});

describe("codes that name a file", () => {
  it.each<[string, unknown, string, string]>([
    [
      "a history made to look other than it is",
      new Error(namedFailure("github-history-hidden", ".git/refs/replace")),
      "Projenin git geçmişi “.git/refs/replace” yüzünden olduğundan farklı görünüyor; gizli dosya kontrolü bu geçmişe güvenemeyeceği için GitHub’a yükleme güvenlik gereği durduruldu, hiçbir şey gönderilmedi. Destek’e yaz, geçmişi birlikte düzeltelim.",
      "Your project’s git history is made to look different from what it is (by “.git/refs/replace”), so the safety check can’t trust it and the upload to GitHub was stopped — nothing was sent. Contact support and we’ll put the history right with you.",
    ],
  ])("%s reads as one sentence naming the file", (_name, failure, tr, en) => {
    expect(classifyError(failure, "tr")).toEqual({ message: tr, kind: "generic" });
    expect(classifyError(failure, "en")).toEqual({ message: en, kind: "generic" });
  });

  it.each<[string, string, boolean]>([
    ["github-history-hidden:.git/shallow", "github-history-hidden", true],
    ["github-history-hidden", "github-history-hidden", false],
    ["github-history-blocked:.git/shallow", "github-history-hidden", false],
  ])("%s is a failure of %s: %s", (text, code, named) => {
    expect(isNamedFailure(text, code)).toBe(named);
  });

  it("leaves a text whose first word is no such code to the other rules", () => {
    expect(classifyError("note: something odd", "en")).toEqual({ message: "note: something odd", kind: "generic" });
  });
});

describe("classification", () => {
  const table: [string, unknown, LocalisedText | string, string][] = [
    ["an empty failure", "", genericErrorMessage, "generic"],
    ["nothing at all", undefined, genericErrorMessage, "generic"],
    ["a code", "claude-max-turns", errorMessages["claude-max-turns"], "generic"],
    ["a code thrown as an error", new Error("nirab-auth-required"), errorMessages["nirab-auth-required"], "generic"],
    ["a code with a status before the status rule", "migrate-failed (500)", errorMessages["migrate-failed"], "generic"],
    ["a status-coded code", "deploy-failed-502", errorMessages["deploy-failed-502"], "generic"],
    ["a status that is no code", "deploy-failed-404", genericErrorMessage, "generic"],
    ["managed AI switched off, beating a 401", "byok_required (401)", managedAiOffMessage, "config"],
    ["the daily spend cap", "spend_cap_exceeded", spendCapMessage, "billing"],
    ["a 401", "Unauthorized (401)", statusMessages[401], "config"],
    ["a 402", "Payment needed (402)", errorKindMessages.billing, "billing"],
    ["a 403", "forbidden (403)", statusMessages[403], "billing"],
    ["a 409", "taken (409)", statusMessages[409], "generic"],
    ["a 413", "payload (413)", errorMessages["too-large"], "generic"],
    ["a 429", "slow down (429)", statusMessages[429], "transient"],
    ["a 503 from the service", "Service said no (503)", errorKindMessages.transient, "transient"],
    ["a 408", "late (408)", errorKindMessages.transient, "transient"],
    ["another status", "teapot (418)", genericErrorMessage, "generic"],
    ["a network failure", new TypeError("Failed to fetch"), networkErrorMessage, "transient"],
    // What the agent prints when it cannot reach its API: the likeliest failure of a first build.
    ["the agent's own connection failure", "API Error: Connection error.", networkErrorMessage, "transient"],
    ["the agent's connection failure in its result line", "Claude Code failed: API Error: Connection error. Retrying did not help", networkErrorMessage, "transient"],
    ["an overloaded agent", "API Error: Overloaded", errorKindMessages.transient, "transient"],
    ["a credit balance", "Your credit balance is too low", errorKindMessages.billing, "billing"],
    ["a rejected key", "Invalid API key · Please run /login", errorKindMessages.config, "config"],
    ["an unknown model", "unknown model claude-x", errorKindMessages.config, "config"],
    ["an internal text", "TypeError: cannot read properties of undefined", genericErrorMessage, "generic"],
    ["a stack line", "failed\n    at run (/app/x.js:1:1)", genericErrorMessage, "generic"],
    ["a long plain text", "a".repeat(250), genericErrorMessage, "generic"],
    // A link in a product folder, refused by the file service or by the native copy.
    ["a read through a link", "cannot read /home/u/NirabProjects/shop/NIRAB-SPEC.md: Too many levels of symbolic links (os error 40)", errorMessages["link-refused"], "generic"],
    ["a path out of its product", 'forbidden path: /home/u/NirabProjects/shop/../other/a leaves its folder with ".."', errorMessages["link-refused"], "generic"],
    ["a product reached through a link", "forbidden path: /home/u/x/a reaches a confined folder other than by its own name", errorMessages["link-refused"], "generic"],
    ["a copy through a linked folder", "Güvenlik: '/home/u/NirabProjects/shop/public/assets/a.png' yolunda bir sembolik bağ var.", errorMessages["link-refused"], "generic"],
    ["a copy onto a link", "Güvenlik: '/home/u/NirabProjects/shop/a.png' bir sembolik bağ.", errorMessages["link-refused"], "generic"],
    ["a path outside the scope, no link", "forbidden path: /etc/passwd is outside the allowed file-system scope", errorKindMessages.config, "config"],
    ["a native refusal", "Güvenlik: '/home/u/NirabProjects/x' Nirab proje dizini değil.", "Güvenlik: '/home/u/NirabProjects/x' Nirab proje dizini değil.", "generic"],
    ["a localised sentence", "  Nirab hesabına giriş gerekli.  ", "Nirab hesabına giriş gerekli.", "generic"],
  ];

  it.each(table)("%s", (_, failure, expected, kind) => {
    for (const language of ["tr", "en"]) {
      const message = typeof expected === "string" ? expected : language === "en" ? expected.en : expected.tr;
      expect(classifyError(failure, language)).toEqual({ message, kind });
    }
  });

  it.each([
    ["a credit balance", "Your credit balance is too low", byokBillingMessage, "billing"],
    ["a 402", "(402)", byokBillingMessage, "billing"],
    ["a rejected key", "authentication_error: invalid x-api-key", byokKeyRejectedMessage, "config"],
  ])("in the own-key mode, %s points at the founder's Anthropic account", (_, failure, expected, kind) => {
    useAuthStore.setState({ mode: "byok" });
    expect(classifyError(failure, "en")).toEqual({ message: expected.en, kind });
  });

  it("picks English for any language beginning en", () => {
    expect(errorText("claude-stuck-loop", "en-GB")).toBe(errorMessages["claude-stuck-loop"].en);
    expect(errorText("claude-stuck-loop", "de")).toBe(errorMessages["claude-stuck-loop"].tr);
  });
});

describe("a fallback sentence", () => {
  const fallback = { tr: "Veri tabanını kuramadım. Tekrar deneyebilirsin.", en: "I couldn't set up the database. You can try again." };

  it.each([
    ["", fallback.en],
    ["provisioning said: maybe later", fallback.en],
    ["backend-missing", errorMessages["backend-missing"].en],
    ["Failed to fetch", networkErrorMessage.en],
    ["x".repeat(300), genericErrorMessage.en],
  ])("for %s gives %s", (failure, expected) => {
    expect(errorTextOr(failure, "en", fallback)).toBe(expected);
  });
});
