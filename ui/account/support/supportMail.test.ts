import { describe, expect, it } from "vitest";

import { buildSupportBody, buildSupportMailto, detectOsName, productNameOf, supportBodyMaxChars } from "./supportMail";

const codePoints = (text: string) => Array.from(text).length;
const hasLoneSurrogate = (text: string) => /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);

describe("the support mail body", () => {
  it("from the account panel on Linux: the two prompts and the context block", () => {
    expect(buildSupportBody("en", null, "0.8.14", "Linux", null)).toBe(
      "What I was trying to do:\n\nWhat happened:\n\n— Nirab details (for the support team) —\nVersion: 0.8.14\nComputer: Linux",
    );
  });

  it("in Turkish for every language but English, with the seen message trimmed", () => {
    expect(buildSupportBody("tr", "  Derleme durdu.\n ", "0.8.14", "Linux", "Kahve dükkânı")).toBe(
      "Ne yapmaya çalışıyordum:\n\nNe oldu:\n\nEkranda gördüğüm mesaj:\nDerleme durdu.\n\n" +
        "— Nirab bilgileri (destek ekibi için) —\nSürüm: 0.8.14\nBilgisayar: Linux\nÜrün: Kahve dükkânı",
    );
    expect(buildSupportBody("de-DE", null, null, "", null)).toBe(buildSupportBody("tr", null, null, "", null));
    expect(buildSupportBody("en-GB", null, null, "", null)).toBe(buildSupportBody("en", null, null, "", null));
  });

  it.each([
    ["every fact missing", null, null, "", null, "What I was trying to do:\n\nWhat happened:\n\n"],
    ["a seen message of blanks", " \n\t ", null, "", null, "What I was trying to do:\n\nWhat happened:\n\n"],
    ["only the product", null, null, "", "Kahve", "What I was trying to do:\n\nWhat happened:\n\n— Nirab details (for the support team) —\nProduct: Kahve"],
  ])("with %s", (_, seen, version, os, product, body) => {
    expect(buildSupportBody("en", seen, version, os, product)).toBe(body);
  });

  it("is cut at exactly 1,200 characters, possibly inside the context block", () => {
    const seen = "x".repeat(1100);
    const body = buildSupportBody("en", seen, "0.8.14", "Linux", "Kahve");
    expect(codePoints(body)).toBe(supportBodyMaxChars);
    expect(body.startsWith("What I was trying to do:\n\nWhat happened:\n\nThe message I saw:\n" + seen)).toBe(true);
    expect(body.endsWith("— Nirab details")).toBe(false);
    expect(body).toContain("— Nirab det");
  });

  it("never splits an emoji that lies across the 1,200th character", () => {
    const prefix = "What I was trying to do:\n\nWhat happened:\n\nThe message I saw:\n";
    // The emoji's first half is the 1,200th UTF-16 unit: a cut by units would leave it alone.
    const seen = "a".repeat(supportBodyMaxChars - 1 - prefix.length) + "😀" + "b".repeat(50);
    const body = buildSupportBody("en", seen, null, "", null);
    expect(body.slice(0, supportBodyMaxChars).endsWith("\uD83D")).toBe(true); // what a unit cut would keep
    expect(hasLoneSurrogate(body)).toBe(false);
    expect(codePoints(body)).toBe(supportBodyMaxChars);
    expect(body.endsWith("a😀")).toBe(true);
    expect(() => buildSupportMailto("en", seen, null, "", null, "help@x.example")).not.toThrow();
  });
});

describe("the mail link", () => {
  it("carries the encoded subject and body to the support address", () => {
    const link = buildSupportMailto("en", "50% & done?", "0.8.14", "Linux", null, "help@nirab.example");
    const [head, query] = link.split("?");
    expect(head).toBe("mailto:help@nirab.example");
    expect(query.startsWith("subject=Nirab%20%E2%80%94%20help&body=")).toBe(true);
    const body = decodeURIComponent(query.slice(query.indexOf("&body=") + 6));
    expect(body).toBe(buildSupportBody("en", "50% & done?", "0.8.14", "Linux", null));
    expect(query.split("&")).toHaveLength(2);
  });
});

describe("the facts in the mail", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "Linux"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)", "macOS"],
    ["Mozilla/5.0 (X11; CrOS x86_64)", ""],
    ["", ""],
  ])("%s runs on %s", (ua, os) => {
    expect(detectOsName(ua)).toBe(os);
  });

  it("names the product on one line of at most 60 characters, whole characters only", () => {
    expect(productNameOf("Kahve\n\tdükkânı   için\r\n sipariş ")).toBe("Kahve dükkânı için sipariş");
    const long = productNameOf("🍕".repeat(30) + " " + "pizza ".repeat(20));
    expect(codePoints(long)).toBe(60);
    expect(hasLoneSurrogate(long)).toBe(false);
    expect(long.startsWith("🍕".repeat(30) + " pizza")).toBe(true);
  });
});
