// Code and audit findings leave the machine or reach the screen only after this pass: key
// blocks, the well-known token formats, passwords inside addresses, bearer tokens and the values
// of secret-named settings are blanked, while the names stay so a reader still sees that a
// secret is configured there.

export const redactionMarks = { value: "[redacted]", jwt: "[redacted-jwt]", key: "[redacted-key]" } as const;

const privateKeyBlock = /-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z0-9 ]*PRIVATE KEY-----/g;
const awsAccessKeyId = /\bAKIA[0-9A-Z]{16}\b/g;
// Secret, publishable and restricted keys: sk-…, pk-…, rk-… and their underscore forms (sk_live_…).
const prefixedKey = /\b(?:sk|pk|rk)[-_][A-Za-z0-9_-]{16,}\b/g;
const githubToken = /\b(?:gh[pousr]_|github_pat_)[A-Za-z0-9_]{20,}/g;
const slackToken = /\bxox[abposr]-[A-Za-z0-9-]{10,}/g;
// The backend's secret keys (sb_secret_…) and management tokens (sbp_…).
const supabaseKey = /\bsb(?:_secret_|p_)[A-Za-z0-9_-]{10,}/g;
// A header segment is a base64url JSON object, so it starts with "eyJ" ('{"').
const jsonWebToken = /\beyJ[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/g;
// The password of an address (postgres://user:password@host): the user and the host stay.
const addressPassword = /\b([a-z][a-z0-9+.-]*:\/\/[^\s:@/]*:)[^\s@/]+@/gi;
// An opaque bearer token: long, with letters and digits, so prose ("Bearer authentication") and
// placeholders ("Bearer YOUR_TOKEN") stay.
const bearerToken = /\b(Bearer[ \t]+)(?=[A-Za-z0-9._~+/-]*\d)(?=[A-Za-z0-9._~+/-]*[A-Za-z])[A-Za-z0-9._~+/-]{16,}=*/gi;
// Between a name and its value: "=", ":", ":=" (or "::"). An assignment that a formatter wrapped
// after its "=" carries its value on the next, indented line; an "=" at the end of an env line
// (an empty value) and a ":" at a line's end (a YAML block follows) carry none.
//
// A setting whose name ends in a secret word, bare (DB_PASSWORD=…) or JSON-quoted
// ("storePassword": "…"). A quoted value goes whole, spaces and line breaks of a TOML or Python
// triple-quoted string or a template literal included, and keeps its quotes so the file's syntax
// survives.
const namedSecret =
  /(?<![A-Za-z0-9_.-])(["']?)([A-Za-z0-9_.-]*?(?:password|passwd|secret|token|api[_-]?key|access[_-]?key))\1([ \t]*(?::?=(?:[ \t]*\r?\n[ \t]+)?|::?)[ \t]*)("""[\s\S]*?"""|'''[\s\S]*?'''|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\]|\\.)*`|[^\s]+)/gi;

// Any name given a string literal, in JS/TS, JSON, YAML, TOML or INI syntax (name = "…",
// "name": '…', name: `…` without interpolation, name = """…""", Go's name := "…").
const quotedAssignment =
  /(?<![A-Za-z0-9_$.-])(["']?)([A-Za-z_$][A-Za-z0-9_$.-]*)\1([ \t]*(?::?=(?:[ \t]*\r?\n[ \t]+)?|::?)[ \t]*)("""[\s\S]*?"""|'''[\s\S]*?'''|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\$]|\\.)*`)/g;
// A line that is only a name and a bare value, as in env, INI and YAML files (NAME=…,
// export NAME=…, name: …, - name: …), with an optional trailing "#" comment.
const bareAssignment = /^([ \t]*(?:-[ \t]+)?(?:export[ \t]+)?)(["']?)([A-Za-z_][A-Za-z0-9_.-]*)\2([ \t]*:?[:=][ \t]*)([^\s"'`=:].*?)([ \t]*(?:[ \t]#.*)?)$/gm;

// The words of a name: db_password, SUPABASE_SECRET_KEY, clientSecretValue, x-api-key.
function nameWords(name: string): string[] {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter((word) => word !== "");
}

const secretWordEnding = /(?:password|passwd|pwd|secret|token|apikey|accesskey|privatekey)s?$/;
const secretWordPairs = new Set(["api key", "access key", "private key"]);
// A last word that says the value describes the secret rather than being it.
const describingWords = new Set([
  "label", "placeholder", "hint", "title", "text", "message", "msg", "error", "prompt", "field", "input", "button",
  "icon", "visible", "length", "min", "max", "pattern", "regex", "type", "name", "url", "uri", "path", "header", "id",
  "expiry", "expires", "ttl", "enabled", "required", "ref",
]);

// A name in which a secret word stands as a word of its own (or ends one: dbpassword), unless its
// last word only describes it (passwordLabel, TOKEN_URL, secretName). tokenize and secretary hold
// no secret word.
export function isSecretName(name: string): boolean {
  const words = nameWords(name);
  if (words.length === 0 || describingWords.has(words[words.length - 1])) return false;
  return words.some((word, at) => secretWordEnding.test(word) || (at > 0 && secretWordPairs.has(`${words[at - 1]} ${word}`)));
}

// What a bare value after a secret name is when it is code rather than a value: a call, an
// awaited or constructed value, an object, list or block opener, a statement's end, a literal,
// a type annotation.
function isCodeOrLiteral(value: string): boolean {
  return (
    /^(?:await|new|typeof)\s/.test(value) ||
    /^[A-Za-z_$][\w$.]*\s*\(/.test(value) ||
    /^[{[(|>]/.test(value) ||
    /[,;({[]$/.test(value) ||
    /^(?:true|false|null|undefined|none|~|string|number|boolean|unknown|any)$/i.test(value)
  );
}

// A value blanked inside its own quotes (three of them for a triple-quoted string), or bare.
function blankedValue(value: string): string {
  const triple = value.slice(0, 3);
  if ((triple === '"""' || triple === "'''") && value.length >= 6 && value.endsWith(triple)) return `${triple}${redactionMarks.value}${triple}`;
  const quote = value[0];
  const quoted = value.length >= 2 && (quote === '"' || quote === "'" || quote === "`") && value.endsWith(quote);
  return quoted ? `${quote}${redactionMarks.value}${quote}` : redactionMarks.value;
}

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
    .replace(supabaseKey, redactionMarks.value)
    .replace(jsonWebToken, redactionMarks.jwt)
    .replace(addressPassword, `$1${redactionMarks.value}@`)
    .replace(bearerToken, `$1${redactionMarks.value}`)
    .replace(namedSecret, (_all, quote: string, name: string, separator: string, value: string) => `${quote}${name}${quote}${separator}${blankedValue(value)}`)
    .replace(quotedAssignment, (all, quote: string, name: string, separator: string, value: string) =>
      isSecretName(name) ? `${quote}${name}${quote}${separator}${blankedValue(value)}` : all,
    )
    .replace(bareAssignment, (all, lead: string, quote: string, name: string, separator: string, value: string, rest: string) => {
      if (!isSecretName(name) || isCodeOrLiteral(value) || value === redactionMarks.value) return all;
      return `${lead}${quote}${name}${quote}${separator}${redactionMarks.value}${rest}`;
    });
}
