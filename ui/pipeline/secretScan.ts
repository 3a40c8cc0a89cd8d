// The products are client-side web applications: whatever their code or their build-time
// environment files hold is readable by anyone who opens the published site. After every build
// and change the client code is scanned for embedded secret keys and secret-looking build-time
// variables; a finding overrides the review with a critical security issue, which holds
// publishing at the quality gate. Edge functions run on the server and keep secrets in their
// environment, so they are not scanned.

import type { ReviewResult } from "./buildState";
import { useAuthStore } from "../account/authStore";
import { batchedTextReads, linkTargetInProduct, walkProjectTree } from "../agent/projectTree";
import { isCoveredPath } from "../agent/coveredFiles";
import { isEnvFile } from "../agent/secretFiles";
import { readLink } from "../shell/services";

export interface SecretPattern {
  label: string;
  pattern: RegExp;
}

export const secretPatterns: readonly SecretPattern[] = [
  { label: "anthropic-key", pattern: /\bsk-ant-[A-Za-z0-9_-]{10,}/ },
  { label: "openai-key", pattern: /\bsk-(?:proj-)?[A-Za-z0-9_]{20,}\b/ },
  { label: "stripe-secret", pattern: /\bsk_(?:live|test)_[A-Za-z0-9]{10,}/ },
  { label: "stripe-restricted", pattern: /\brk_(?:live|test)_[A-Za-z0-9]{10,}/ },
  { label: "supabase-mgmt-token", pattern: /\bsbp_[A-Za-z0-9]{10,}/ },
  { label: "stripe-webhook-secret", pattern: /\bwhsec_[A-Za-z0-9]{10,}/ },
  {
    label: "payment-server-secret-name",
    pattern: /\b(?:IYZICO|IYZIPAY|STRIPE)_(?:SECRET_KEY|WEBHOOK_SECRET|API_KEY)\b/,
  },
];

// Every secret pattern above starts at a word boundary with one of these: a file that holds none
// of them (nearly every file) is searched once instead of once per pattern.
const secretPatternStarts = /\b(?:sk[-_]|rk_|sbp_|whsec_|IYZICO_|IYZIPAY_|STRIPE_)/;

export const viteEnvPattern = /(?:import\.meta\.env\.|process\.env\.)(VITE_[A-Z0-9_]*)/g;

export const allowedViteEnvNames: ReadonlySet<string> = new Set([
  "VITE_SUPABASE_URL",
  "VITE_SUPABASE_ANON_KEY",
  "VITE_NIRAB_CHECKOUT_URL",
  "VITE_EDIT_PORT",
  "VITE_PROXY_URL",
]);

const publicMarkers = ["PUBLISHABLE", "PUBLIC", "FIREBASE", "MAPBOX", "POSTHOG", "GOOGLE_MAPS", "MAPS_API", "SENTRY", "GTAG"];
const publicParts = new Set(["DSN", "GA"]);
const secretParts = new Set(["KEY", "SECRET", "TOKEN", "PASSWORD", "PASS", "APIKEY", "CREDENTIAL", "CREDENTIALS", "PRIVATEKEY"]);

export function isSecretEnvName(name: string): boolean {
  const parts = name.split("_");
  if (publicMarkers.some((marker) => name.includes(marker)) || parts.some((part) => publicParts.has(part))) return false;
  return parts.some((part) => secretParts.has(part));
}

// Whether a "/" opens a regular-expression literal, by `last`, the index in `text` of the last
// character kept before it (-1: none): an operator or an opening bracket (not a closing one, not
// "}" nor "<", which end JSX attributes and open closing tags), "=>", or a keyword that ends
// there; after anything else a "/" divides.
const beforeRegexPunctuation = new Set([..."(,=:[!&|?{};+-*%~^"]);
const beforeRegexKeywords = new Set(["return", "typeof", "case", "do", "else", "in", "instanceof", "new", "delete", "void", "throw", "yield", "await", "of"]);

// Space, tab, line breaks and the other ASCII controls.
export function isBlank(code: number): boolean {
  return code <= 0x20;
}

// A-Z, a-z, 0-9, "_" and "$".
function isWordCode(code: number): boolean {
  return (code >= 0x61 && code <= 0x7a) || (code >= 0x41 && code <= 0x5a) || (code >= 0x30 && code <= 0x39) || code === 0x5f || code === 0x24;
}

export function regexMayStart(text: string, last: number): boolean {
  if (last < 0) return true;
  const c = text[last];
  if (c === "+" || c === "-") return text[last - 1] !== c;
  if (c === ">") return text[last - 1] === "=";
  if (beforeRegexPunctuation.has(c)) return true;
  let start = last + 1;
  while (start > 0 && isWordCode(text.charCodeAt(start - 1))) start -= 1;
  return start <= last && text[start - 1] !== "." && beforeRegexKeywords.has(text.slice(start, last + 1));
}

// Where the regular-expression literal opened by the "/" at `at` ends (after its closing "/"), or
// -1 when none closes on that line: escapes and character classes may hold a "/".
export function regexLiteralEnd(text: string, at: number): number {
  let inClass = false;
  for (let j = at + 1; j < text.length; j += 1) {
    const c = text[j];
    if (c === "\n") return -1;
    if (c === "\\") {
      if (text[j + 1] === "\n") return -1;
      j += 1;
    } else if (c === "[") inClass = true;
    else if (c === "]") inClass = false;
    else if (c === "/" && !inClass) return j + 1;
  }
  return -1;
}

// Removes block comments and line comments, but never inside a string literal (a key or an
// address written in quotes keeps its "//") or a regular-expression literal (/https?:\/\//),
// and never "//" right after ":" (an address outside quotes, as in an environment file). A
// string ends at its closing quote, or at the end of the line for single and double quotes, and
// a regular expression at the end of its line, so one stray quote or slash cannot hide the rest
// of the file.
export function stripJsComments(text: string): string {
  // Runs between quotes and slashes are copied as whole slices: a product's scan strips thousands
  // of files, and copying them a character at a time was most of its time.
  const special = /['"`/]/g;
  let out = "";
  // The index of the last character kept that is not white space, for the regex rule.
  let last = -1;
  const keep = (from: number, to: number) => {
    out += text.slice(from, to);
    let k = to - 1;
    while (k >= from && isBlank(text.charCodeAt(k))) k -= 1;
    if (k >= from) last = k;
  };
  let i = 0;
  const n = text.length;
  while (i < n) {
    special.lastIndex = i;
    const found = special.exec(text);
    if (found === null) {
      keep(i, n);
      break;
    }
    const at = found.index;
    if (at > i) keep(i, at);
    const c = text[at];
    const next = text[at + 1];
    if (c !== "/") {
      let j = at + 1;
      while (j < n && text[j] !== c) {
        if (text[j] === "\\") j += 2;
        else if (text[j] === "\n" && c !== "`") break;
        else j += 1;
      }
      j = Math.min(j + 1, n);
      keep(at, j);
      i = j;
    } else if (next === "*") {
      const end = text.indexOf("*/", at + 2);
      i = end === -1 ? n : end + 2;
    } else if (next === "/" && text[at - 1] !== ":") {
      const end = text.indexOf("\n", at + 2);
      i = end === -1 ? n : end;
    } else {
      const end = next !== "/" && regexMayStart(text, last) ? regexLiteralEnd(text, at) : -1;
      i = end === -1 ? at + 1 : end;
      keep(at, i);
    }
  }
  return out;
}

// The credentials this application holds have no fixed form of their own (the service token is
// whatever the service issued), so each is looked for as itself, comments included: a comment
// still ships in a file the build copies as it is.
export interface HeldSecret {
  label: "service-token" | "own-key";
  text: string;
}

// Shorter values cannot be told apart from the product's own words.
export const heldSecretMinLength = 12;

export function heldSecrets(): HeldSecret[] {
  const { nirabToken, anthropicKey } = useAuthStore.getState();
  const held: HeldSecret[] = [];
  for (const [label, value] of [["service-token", nirabToken], ["own-key", anthropicKey]] as const) {
    const text = value?.trim();
    if (text && text.length >= heldSecretMinLength) held.push({ label, text });
  }
  return held;
}

// Each label at most once; each variable name at most once.
export function findSecretsInText(text: string, held: readonly HeldSecret[] = []): string[] {
  const code = stripJsComments(text);
  const findings: string[] = [];
  for (const secret of held) if (text.includes(secret.text) && !findings.includes(secret.label)) findings.push(secret.label);
  if (secretPatternStarts.test(code))
    for (const { label, pattern } of secretPatterns) if (pattern.test(code)) findings.push(label);
  for (const match of code.matchAll(viteEnvPattern)) {
    const name = match[1];
    if (!allowedViteEnvNames.has(name) && isSecretEnvName(name) && !findings.includes(name)) findings.push(name);
  }
  return findings;
}

const clientSource = /\.(?:[cm]?[jt]sx?|vue|svelte|astro)$/i;
const edgeFunctionPath = /(^|\/)supabase\/functions\//;

// Env files are those of the one secret-file list, so every env file the exports leave behind is
// also one whose keys the scan looks for (.env.production.local, which the build reads, among them).
export function isScannedFile(relativePath: string): boolean {
  if (edgeFunctionPath.test(relativePath)) return false;
  return clientSource.test(relativePath) || isEnvFile(relativePath);
}

// The finding of a link at a scanned name that the scan could not read as the build will: one
// that leads out of the product, to a file every run finds covered, through a link on the way, or
// to nothing that can be read. The build reads through it whatever it leads to, so the publish
// waits.
export const unscannedLink = "unscanned-link";

// What a link at a scanned file's name leads to in the product, read as the file there (the read
// follows no further link), or null where it may not or cannot be read.
async function linkedScanTarget(root: string, relative: string, absolute: string): Promise<string | null> {
  const target = linkTargetInProduct(root, relative, await readLink(absolute).catch(() => ""));
  return target === null || isCoveredPath(target) ? null : `${root}/${target}`;
}

// The findings over every scanned file of the product; an unreadable file is skipped and a walk
// that fails yields no findings (it never fails the build). A link at a scanned file's name is
// read by the build as what it leads to (an `.env.local` linked to a file under a plain-looking
// name, say), so that file is scanned as it, or the link is a finding of its own.
export async function scanProductSecrets(projectDir: string): Promise<string[]> {
  const root = projectDir.replace(/\/+$/, "");
  const found = new Set<string>();
  const held = heldSecrets();
  const reads = batchedTextReads((text) => (text === null ? [] : findSecretsInText(text, held)));
  const linked = batchedTextReads((text) => (text === null ? [unscannedLink] : findSecretsInText(text, held)));
  try {
    await walkProjectTree(
      root,
      async (relative, absolute) => {
        if (isScannedFile(relative)) await reads.add(absolute);
      },
      async (relative, absolute) => {
        if (!isScannedFile(relative)) return;
        const target = await linkedScanTarget(root, relative, absolute);
        if (target === null) found.add(unscannedLink);
        else await linked.add(target);
      },
    );
  } catch {
    return [];
  }
  for (const findings of [...(await reads.results()), ...(await linked.results())]) for (const finding of findings) found.add(finding);
  return [...found];
}

export const secretFindingSummary = {
  en: "An API key is embedded in your product's code where anyone could see it — I need to move it to a secure server side before publishing.",
  tr: "Ürününün koduna herkesin görebileceği bir API anahtarı gömülmüş — yayınlamadan önce bunu güvenli sunucu tarafına taşımam gerekiyor.",
};

export const unscannedLinkSummary = {
  en: "A file your product's build reads is a link (symlink) that leads outside the product folder, to a file of the app's own (the signing key, a data download) or to nothing I can open, so I couldn't check it for secret keys — publishing waits until it's an ordinary file in the product folder.",
  tr: "Ürününün derlemesinin okuduğu bir dosya, ürün klasörünün dışına, uygulamanın kendi dosyalarından birine (imza anahtarı, veri indirmesi) ya da açamadığım bir yere giden bir bağlantı (symlink) — bu yüzden gizli anahtar içerip içermediğine bakamadım. Ürün klasöründe sıradan bir dosya olana kadar yayın bekliyor.",
};

// A key found and a link that could not be read are each said in a fixed sentence of their own.
function findingSummary(findings: readonly string[], lang: "en" | "tr"): string {
  const keys = findings.some((finding) => finding !== unscannedLink) ? [secretFindingSummary[lang]] : [];
  const links = findings.includes(unscannedLink) ? [unscannedLinkSummary[lang]] : [];
  return [...keys, ...links].join(" ");
}

// The findings themselves are never shown to the founder, only the fixed sentences.
export function applySecretFindings(review: ReviewResult, findings: readonly string[], lang: string): ReviewResult {
  if (findings.length === 0) return review;
  return {
    verdict: "issues",
    severity: "critical",
    count: (review.count ?? 0) + findings.length,
    summary: findingSummary(findings, lang === "tr" ? "tr" : "en"),
  };
}
