import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", () => import("../prompts/testing/nodeServices"));

import { useAuthStore } from "../account/authStore";
import {
  allowedViteEnvNames,
  applySecretFindings,
  findSecretsInText,
  heldSecrets,
  isBlank,
  isScannedFile,
  isSecretEnvName,
  regexLiteralEnd,
  regexMayStart,
  scanProductSecrets,
  secretFindingSummary,
  secretPatterns,
  stripJsComments,
  viteEnvPattern,
} from "./secretScan";

// Built from pieces so that this file itself never holds a whole key.
const stripeLive = ["sk", "live", "51Habc0123456789XYZ"].join("_");
const stripeTest = ["sk", "test", "4eC39HqLyjWDarjtT1zdp7dc"].join("_");
const restricted = ["rk", "live", "0123456789abcdef"].join("_");
const webhook = ["whsec", "0123456789abcdefABCDEF"].join("_");
const anthropic = ["sk", "ant", "api03-AbCdEf012345_-xyz"].join("-");
const openai = ["sk", "proj", "abcdefghijklmnopqrstuvwxyz0123"].join("-");
const openaiPlain = `sk-${"A1".repeat(12)}`;
const supabaseMgmt = ["sbp", "0123456789abcdef0123"].join("_");

describe("secret patterns", () => {
  it.each([
    ["a Stripe live secret key", `const k = "${stripeLive}";`, ["stripe-secret"]],
    ["a Stripe test secret key", `const k = '${stripeTest}'`, ["stripe-secret"]],
    ["a Stripe restricted key", `key: \`${restricted}\``, ["stripe-restricted"]],
    ["a Stripe webhook secret", `const s = "${webhook}";`, ["stripe-webhook-secret"]],
    ["an Anthropic key", `fetch(u, { headers: { "x-api-key": "${anthropic}" } })`, ["anthropic-key"]],
    ["an OpenAI project key", `new OpenAI({ apiKey: "${openai}" })`, ["openai-key"]],
    ["an OpenAI key without the project marker", `const k = "${openaiPlain}"`, ["openai-key"]],
    ["a Supabase management token", `const t = "${supabaseMgmt}"`, ["supabase-mgmt-token"]],
    ["a server secret's name", "const name = 'STRIPE_SECRET_KEY';", ["payment-server-secret-name"]],
    ["an Iyzico secret's name", "env.IYZIPAY_API_KEY", ["payment-server-secret-name"]],
    ["a name that only contains a secret's name", "const x = MY_STRIPE_SECRET_KEYS;", []],
    ["a short key prefix", `const k = "${["sk", "live", "abc"].join("_")}"`, []],
    ["a publishable key", `const k = "${["pk", "live", "51Habc0123456789XYZ"].join("_")}"`, []],
    ["the same label twice", `a("${stripeLive}"); b("${stripeTest}");`, ["stripe-secret"]],
  ])("%s", (_name, text, expected) => {
    expect(findSecretsInText(text)).toEqual(expected);
  });

  it.each([
    ["a live key in a line comment", `// old key: ${stripeLive}\nconst x = 1;`, []],
    ["a live key in a block comment", `/*\n * ${stripeLive}\n */ const x = 1;`, []],
    ["a live key after an address outside quotes", `URL=https://api.example/v1 ${stripeLive}`, ["stripe-secret"]],
    ["a live key in a string that holds //", `const k = "//${stripeLive}";`, ["stripe-secret"]],
    ["a live key in a template after //", "const u = `https://x.example/${id}`; const k = `" + stripeLive + "`;", ["stripe-secret"]],
    ["a live key after a stray quote on an earlier line", `const s = "unterminated\n// note\nconst k = "${stripeLive}";`, ["stripe-secret"]],
    ["a live key after a regex that holds //", `const re = /https?:\\/\\//; const k = "${stripeLive}";`, ["stripe-secret"]],
    ["a live key after a regex with // in a class", `const k = s.replace(/[//]+/g, "") + "${stripeLive}";`, ["stripe-secret"]],
    ["a live key after a returned regex", `return /\\/\\//.test(u) && "${stripeLive}";`, ["stripe-secret"]],
    ["a live key after an arrow's regex", `const f = (u) => /\\/\\//.test(u) ? "${stripeLive}" : "";`, ["stripe-secret"]],
    ["a live key in a comment after a regex", `const re = /a\\/\\/b/g; // ${stripeLive}`, []],
    ["a live key in a comment after a division", `const half = total / 2; // ${stripeLive}`, []],
    ["a live key in a comment after a division of a call", `const x = f(a) / g(b); // ${stripeLive}`, []],
    ["a live key in a JSX comment after a closing tag", `<p>Hi</p> {/* ${stripeLive} */}`, []],
  ])("%s", (_name, text, expected) => {
    expect(findSecretsInText(text)).toEqual(expected);
  });
});

// The service token has no prefix to know it by: the one signed in is looked for as itself, and
// so is the own key (whatever its form), in code and in comments.
describe("the credentials the application holds", () => {
  const token = "nrb_live_4fQ9xK2mVt7Lw3Zp8Rc1";
  const ownKey = "key-of-another-form-7781";
  afterEach(() => useAuthStore.setState({ nirabToken: null, anthropicKey: null }));

  it.each<[string, { nirabToken?: string | null; anthropicKey?: string | null }, string, string[]]>([
    ["the service token in code", { nirabToken: token }, `const k = "${token}";`, ["service-token"]],
    ["the service token in a comment", { nirabToken: token }, `// ${token}\nconst x = 1;`, ["service-token"]],
    ["the service token beside a pattern's find", { nirabToken: token }, `a("${token}"); b("${stripeLive}");`, ["service-token", "stripe-secret"]],
    ["the own key in code", { anthropicKey: ownKey }, `fetch(u, { headers: { k: "${ownKey}" } })`, ["own-key"]],
    ["a token of another account", { nirabToken: token }, `const k = "nrb_live_0000000000000000000";`, []],
    ["no token held", { nirabToken: null }, `const k = "${token}";`, []],
    ["a token too short to tell from words", { nirabToken: "tok-1" }, 'const label = "tok-1";', []],
  ])("%s", (_name, held, text, expected) => {
    useAuthStore.setState({ nirabToken: null, anthropicKey: null, ...held });
    expect(findSecretsInText(text, heldSecrets())).toEqual(expected);
  });

  it("finds the held token in a product's client code", async () => {
    const product = mkdtempSync(path.join(tmpdir(), "nirab-scan-held-"));
    try {
      mkdirSync(path.join(product, "src"), { recursive: true });
      writeFileSync(path.join(product, "src", "app.js"), `export const env = { k: "${token}" };\n`);
      expect(await scanProductSecrets(product)).toEqual([]);
      useAuthStore.setState({ nirabToken: token });
      expect(await scanProductSecrets(product)).toEqual(["service-token"]);
    } finally {
      rmSync(product, { recursive: true, force: true });
    }
  });
});

describe("comment stripping", () => {
  it.each([
    ["a line comment", "a; // b\nc;", "a; \nc;"],
    ["a block comment", "a /* b */ c", "a  c"],
    ["an unterminated block comment", "a /* b", "a "],
    ["// inside double quotes", 'x = "a // b";', 'x = "a // b";'],
    ["/* inside single quotes", "x = '/* no */';", "x = '/* no */';"],
    ["an escaped quote", 'x = "a \\" // b"; // c', 'x = "a \\" // b"; '],
    ["an address after a colon", "u = https://x.example/a", "u = https://x.example/a"],
    ["a regex that holds //", "r = /^https?:\\/\\//; // c", "r = /^https?:\\/\\//; "],
    ["a regex that holds /*", "r = /^\\/*$/; x /* c */", "r = /^\\/*$/; x "],
    ["a division, then a comment", "x = a / b; // c", "x = a / b; "],
    ["an increment divided", "x = i++ / 2; // c", "x = i++ / 2; "],
    ["a slash that closes nothing on its line", "x = (/ a\n// c\nb", "x = (/ a\n\nb"],
    ["a property named like a keyword", "x = a.return / b; // c", "x = a.return / b; "],
  ])("%s", (_name, text, expected) => {
    expect(stripJsComments(text)).toBe(expected);
  });
});

// The plain reading of the rules, one character and one pattern at a time: what the scan must
// answer, however it gets there.
function strippedOneByOne(text: string): string {
  let out = "";
  let last = -1;
  const kept = (from: number, to: number) => {
    out += text.slice(from, to);
    for (let k = from; k < to; k += 1) if (!isBlank(text.charCodeAt(k))) last = k;
  };
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text[i];
    const next = text[i + 1];
    if (c === "'" || c === '"' || c === "`") {
      let j = i + 1;
      while (j < n && text[j] !== c) {
        if (text[j] === "\\") j += 2;
        else if (text[j] === "\n" && c !== "`") break;
        else j += 1;
      }
      j = Math.min(j + 1, n);
      kept(i, j);
      i = j;
    } else if (c === "/" && next === "*") {
      const end = text.indexOf("*/", i + 2);
      i = end === -1 ? n : end + 2;
    } else if (c === "/" && next === "/" && text[i - 1] !== ":") {
      const end = text.indexOf("\n", i + 2);
      i = end === -1 ? n : end;
    } else if (c === "/" && next !== "/" && regexMayStart(text, last) && regexLiteralEnd(text, i) !== -1) {
      const end = regexLiteralEnd(text, i);
      kept(i, end);
      i = end;
    } else {
      kept(i, i + 1);
      i += 1;
    }
  }
  return out;
}

function findingsOneByOne(text: string): string[] {
  const code = strippedOneByOne(text);
  const findings = secretPatterns.filter(({ pattern }) => pattern.test(code)).map(({ label }) => label);
  for (const match of code.matchAll(viteEnvPattern)) {
    const name = match[1];
    if (!allowedViteEnvNames.has(name) && isSecretEnvName(name) && !findings.includes(name)) findings.push(name);
  }
  return findings;
}

describe("the scan's matching against the plain reading of its rules", () => {
  // Pieces that open and close strings and comments in every order, keys whole and cut by a
  // comment, escapes at the end, addresses: joined in a fixed pseudo-random order.
  const pieces = [
    "const a = 1;", "\n", "'", '"', "`", "/", "*", "//", "/*", "*/", "\\", ":", "https://x.example/a",
    stripeLive, `${["sk", "li"].join("_")}/* cut */ve_0123456789abcdef`, anthropic, openai, restricted,
    webhook, supabaseMgmt, "STRIPE_WEBHOOK_SECRET", "import.meta.env.VITE_STRIPE_SECRET_KEY",
    "process.env.VITE_SUPABASE_ANON_KEY", "${x}", " ", "sk_", "é",
    "= /", "(", ")", "[", "]", "return ", "=> ", "++", "x.", "/a\\/\\//g", "/[/]/", "<p>", "</p>", "{", "}",
  ];
  let seed = 7;
  const nextPiece = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return pieces[seed % pieces.length];
  };
  const texts = Array.from({ length: 2000 }, () => Array.from({ length: 1 + (seed % 23) }, nextPiece).join(""));

  it("strips every generated text as the one-character reading does, and finds the same", () => {
    const differing = texts.filter((text) => stripJsComments(text) !== strippedOneByOne(text));
    expect(differing).toEqual([]);
    const found = texts.map((text) => findSecretsInText(text));
    expect(found).toEqual(texts.map(findingsOneByOne));
    expect(found.filter((f) => f.length > 0).length).toBeGreaterThan(100);
    expect(found.filter((f) => f.length === 0).length).toBeGreaterThan(100);
  });

  it("finds a key a block comment cut in two outside quotes", () => {
    expect(findSecretsInText(`x = ${["sk", "li"].join("_")}/* cut */ve_0123456789abcdef;`)).toEqual(["stripe-secret"]);
  });
});

describe("build-time variables", () => {
  it.each([
    ["VITE_STRIPE_SECRET_KEY", true],
    ["VITE_STRIPE_PUBLISHABLE_KEY", false],
    ["VITE_SENTRY_DSN", false],
    ["VITE_MAPBOX_TOKEN", false],
    ["VITE_GA_KEY", false],
    ["VITE_GAME_KEY", true],
    ["VITE_ADMIN_PASSWORD", true],
    ["VITE_API_URL", false],
    ["VITE_KEYBOARD_LAYOUT", false],
  ])("%s looks secret: %s", (name, expected) => {
    expect(isSecretEnvName(name)).toBe(expected);
  });

  it("reports a secret-looking reference by its name and never the allowed ones", () => {
    const text = [
      "const a = import.meta.env.VITE_STRIPE_SECRET_KEY;",
      "const b = import.meta.env.VITE_STRIPE_PUBLISHABLE_KEY;",
      "const c = import.meta.env.VITE_SUPABASE_ANON_KEY;",
      "const d = process.env.VITE_OPENAI_API_KEY;",
      "const e = import.meta.env.VITE_OPENAI_API_KEY;",
      "// const f = import.meta.env.VITE_OLD_TOKEN;",
    ].join("\n");
    expect(findSecretsInText(text)).toEqual(["VITE_STRIPE_SECRET_KEY", "VITE_OPENAI_API_KEY"]);
  });
});

describe("which files are scanned", () => {
  it.each([
    ["src/App.tsx", true],
    ["src/lib/db.mjs", true],
    ["src/server.cts", true],
    ["src/Page.VUE", true],
    ["src/Widget.svelte", true],
    ["src/pages/index.astro", true],
    [".env", true],
    [".env.local", true],
    ["config/.ENV.Production", true],
    [".env.production.local", true],
    [".env-backup", true],
    [".envrc", true],
    ["deploy/prod.env", true],
    [".env.example.txt", true],
    ["env", false],
    ["environment.json", false],
    ["README.md", false],
    ["supabase/functions/checkout/index.ts", false],
    ["apps/web/supabase/functions/pay/index.ts", false],
    ["src/supabase/functionsHelper.ts", true],
  ])("%s: %s", (file, expected) => {
    expect(isScannedFile(file)).toBe(expected);
  });
});

describe("the product scan", () => {
  let product: string;
  let outside: string;
  const put = (relative: string, text: string) => {
    const file = path.join(product, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  };

  beforeEach(() => {
    product = mkdtempSync(path.join(tmpdir(), "nirab-scan-"));
    outside = mkdtempSync(path.join(tmpdir(), "nirab-scan-outside-"));
  });
  afterEach(() => {
    rmSync(product, { recursive: true, force: true });
    rmSync(outside, { recursive: true, force: true });
  });

  it("finds a key in .env.local and a secret name in client code, not in edge functions or comments", async () => {
    put(".env.local", `VITE_SUPABASE_URL=https://x.supabase.co\nSTRIPE_KEY=${stripeLive}\n`);
    put("src/pay.ts", "const n = 'STRIPE_SECRET_KEY';");
    put("src/old.ts", `// ${restricted}`);
    put("supabase/functions/checkout/index.ts", `Deno.env.get("STRIPE_SECRET_KEY"); const k = "${webhook}";`);
    put("node_modules/pkg/index.js", `const k = "${anthropic}";`);
    put("notes.md", stripeTest);
    expect((await scanProductSecrets(product)).sort()).toEqual(["payment-server-secret-name", "stripe-secret"]);
  });

  it("finds every secret of a product with secrets in many files and folders, as reading each file alone does", async () => {
    const files: [string, string][] = [
      [".env", `VITE_SUPABASE_URL=https://x.supabase.co\nSECRET=${webhook}\n`],
      ["src/App.tsx", "export default function App() { return null; }"],
      ["src/lib/ai.ts", `// ${stripeLive}\nconst k = "${anthropic}";`],
      ["src/deep/a/b/c/pay.jsx", "const s = import.meta.env.VITE_STRIPE_SECRET_KEY;"],
      ["src/pages/Shop.vue", `<script>const key = \`${restricted}\`;</script>`],
      ["web/src/x.mts", `/* ${supabaseMgmt} */ const n = "IYZICO_SECRET_KEY";`],
      ["src/cut.ts", `x = ${["sk", "li"].join("_")}/* cut */ve_0123456789abcdef;`],
      ["supabase/functions/pay/index.ts", `const k = "${openai}";`],
      ["dist/assets/index.js", `const k = "${openai}";`],
      ["README.md", openai],
    ];
    for (let i = 0; i < 150; i++) files.push([`src/features/f${i % 7}/C${i}.tsx`, `export const C${i} = () => <p>{"//"} ${i}</p>;`]);
    for (const [relative, text] of files) put(relative, text);
    const walked = files.filter(([relative]) => isScannedFile(relative) && !relative.startsWith("dist/"));
    const alone = new Set(walked.flatMap(([, text]) => findingsOneByOne(text)));
    const found = await scanProductSecrets(product);
    expect(found.sort()).toEqual([...alone].sort());
    expect(found.sort()).toEqual([
      "VITE_STRIPE_SECRET_KEY", "anthropic-key", "payment-server-secret-name", "stripe-restricted", "stripe-secret",
      "stripe-webhook-secret",
    ]);
  });

  it("finds nothing in a clean product, and reads nothing through a link out of the product, which it names instead", async () => {
    writeFileSync(path.join(outside, "keys.ts"), `export const k = "${stripeLive}";`);
    put("src/App.tsx", "export default function App() { return null; }");
    symlinkSync(outside, path.join(product, "shared"));
    expect(await scanProductSecrets(product)).toEqual([]);
    expect(await scanProductSecrets(path.join(product, "missing"))).toEqual([]);
    // The build reads the file the link leads to; the scan may not.
    symlinkSync(path.join(outside, "keys.ts"), path.join(product, "src", "keys.ts"));
    expect(await scanProductSecrets(product)).toEqual(["unscanned-link"]);
  });

  // The build reads a link at a scanned name as the file it leads to: that file is scanned as it,
  // wherever it lies in the product and whatever its own name, or the link is named.
  it.each<[string, string, string, [string, string][], string[]]>([
    ["an env file linked to a plain-looking name", ".env.local", "config/env.local", [["config/env.local", `STRIPE_KEY=${stripeLive}\n`]], ["stripe-secret"]],
    ["a source file linked up and across", "src/pay.ts", "../lib/pay.txt", [["lib/pay.txt", "const n = 'STRIPE_SECRET_KEY';"]], ["payment-server-secret-name"]],
    ["a link by the product's own absolute path", ".env.production", "<product>/config/prod", [["config/prod", `KEY=${restricted}\n`]], ["stripe-restricted"]],
    ["a link to a clean file", ".env.local", "config/env.local", [["config/env.local", "VITE_SUPABASE_URL=https://x.supabase.co\n"]], []],
    ["a link at a name the build does not read", "notes.md", "<outside>/keys.ts", [], []],
    ["a link out of the product", ".env.local", "<outside>/keys.ts", [], ["unscanned-link"]],
    ["a link up and out by its names", "src/.env", "../../elsewhere/.env", [], ["unscanned-link"]],
    ["a link to the upload key's passwords", ".env.local", "nirab-signing/keystore.json", [["nirab-signing/keystore.json", `{"k":"${stripeLive}"}`]], ["unscanned-link"]],
    ["a link to a data export", ".env.local", "nirab-veri-2026-01-02-0304.json", [["nirab-veri-2026-01-02-0304.json", `{"k":"${stripeLive}"}`]], ["unscanned-link"]],
    ["a link to nothing", ".env.local", "config/missing", [], ["unscanned-link"]],
    ["a link to a folder", "src/keys.ts", "../config", [["config/a.txt", "x"]], ["unscanned-link"]],
    ["a link to a further link", ".env.local", "config/again", [["config/real", `STRIPE_KEY=${stripeLive}\n`]], ["unscanned-link"]],
    ["a link that goes up after a name", ".env.local", "lib/../config/env.local", [["config/env.local", `STRIPE_KEY=${stripeLive}\n`]], ["unscanned-link"]],
  ])("%s", async (_case, link, target, files, findings) => {
    writeFileSync(path.join(outside, "keys.ts"), `export const k = "${stripeLive}";`);
    for (const [file, text] of files) put(file, text);
    if (target === "config/again") symlinkSync(path.join(outside, "keys.ts"), path.join(product, "config", "again"));
    mkdirSync(path.dirname(path.join(product, link)), { recursive: true });
    symlinkSync(target.replace("<product>", product).replace("<outside>", outside), path.join(product, link));
    expect((await scanProductSecrets(product)).sort()).toEqual(findings);
  });
});

describe("a review with findings", () => {
  it("turns a clean review with two findings into a critical issue counting both", () => {
    const review = applySecretFindings({ verdict: "clean", summary: "All good." }, ["stripe-secret", "VITE_X_KEY"], "en");
    expect(review).toEqual({ verdict: "issues", severity: "critical", count: 2, summary: secretFindingSummary.en });
  });

  it("adds the findings to the review's own count, in the founder's language", () => {
    const review = applySecretFindings({ verdict: "issues", severity: "low", summary: "x", count: 3 }, ["openai-key"], "tr");
    expect(review).toEqual({ verdict: "issues", severity: "critical", count: 4, summary: secretFindingSummary.tr });
  });

  it.each([
    [["unscanned-link"], "en", 1, "A file your product's build reads is a link (symlink) that leads outside the product folder, to a file of the app's own (the signing key, a data download) or to nothing I can open, so I couldn't check it for secret keys — publishing waits until it's an ordinary file in the product folder."],
    [["unscanned-link"], "tr", 1, "Ürününün derlemesinin okuduğu bir dosya, ürün klasörünün dışına, uygulamanın kendi dosyalarından birine (imza anahtarı, veri indirmesi) ya da açamadığım bir yere giden bir bağlantı (symlink) — bu yüzden gizli anahtar içerip içermediğine bakamadım. Ürün klasöründe sıradan bir dosya olana kadar yayın bekliyor."],
    [["stripe-secret", "unscanned-link"], "en", 2, "An API key is embedded in your product's code where anyone could see it — I need to move it to a secure server side before publishing. A file your product's build reads is a link (symlink) that leads outside the product folder, to a file of the app's own (the signing key, a data download) or to nothing I can open, so I couldn't check it for secret keys — publishing waits until it's an ordinary file in the product folder."],
  ])("says a link the scan could not read as such: %j in %s", (findings, lang, count, summary) => {
    expect(applySecretFindings({ verdict: "clean", summary: "All good." }, findings, lang)).toEqual({ verdict: "issues", severity: "critical", count, summary });
  });

  it("leaves the review unchanged without findings", () => {
    const review = { verdict: "clean" as const, summary: "ok" };
    expect(applySecretFindings(review, [], "en")).toBe(review);
  });
});
