// Code and audit findings leave the machine or reach the screen only after this pass: key
// blocks, the well-known token formats and the values of secret-named settings are blanked,
// while the names stay so a reader still sees that a secret is configured there.

export const redactionMarks = { value: "[redacted]", jwt: "[redacted-jwt]", key: "[redacted-key]" } as const;

const privateKeyBlock = /-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z0-9 ]*PRIVATE KEY-----/g;
const awsAccessKeyId = /\bAKIA[0-9A-Z]{16}\b/g;
// Secret, publishable and restricted keys: sk-…, pk-…, rk-… and their underscore forms (sk_live_…).
const prefixedKey = /\b(?:sk|pk|rk)[-_][A-Za-z0-9_-]{16,}\b/g;
const githubToken = /\b(?:gh[pousr]_|github_pat_)[A-Za-z0-9_]{20,}/g;
const slackToken = /\bxox[abposr]-[A-Za-z0-9-]{10,}/g;
// A header segment is a base64url JSON object, so it starts with "eyJ" ('{"').
const jsonWebToken = /\beyJ[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/g;
// A secret-named setting, bare (DB_PASSWORD=…) or JSON-quoted ("storePassword": "…"). A quoted
// value goes whole, spaces included, and keeps its quotes so the file's syntax survives.
const namedSecret =
  /(?<![A-Za-z0-9_.-])(["']?)([A-Za-z0-9_.-]*?(?:password|passwd|secret|token|api[_-]?key|access[_-]?key))\1([ \t]*[:=][ \t]*)("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|[^\s]+)/gi;

export function redactSecrets(text: string): string;
export function redactSecrets(text: string | null | undefined): string | null | undefined;
export function redactSecrets(text: string | null | undefined): string | null | undefined {
  if (!text) return text;
  return text
    .replace(privateKeyBlock, redactionMarks.key)
    .replace(awsAccessKeyId, redactionMarks.value)
    .replace(prefixedKey, redactionMarks.value)
    .replace(githubToken, redactionMarks.value)
    .replace(slackToken, redactionMarks.value)
    .replace(jsonWebToken, redactionMarks.jwt)
    .replace(namedSecret, (_all, quote: string, name: string, separator: string, value: string) => {
      const quoted = value.length >= 2 && (value[0] === '"' || value[0] === "'") && value.endsWith(value[0]);
      const blank = quoted ? `${value[0]}${redactionMarks.value}${value[0]}` : redactionMarks.value;
      return `${quote}${name}${quote}${separator}${blank}`;
    });
}
