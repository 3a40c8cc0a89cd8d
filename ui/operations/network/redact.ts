// Code and audit findings leave the machine or reach the screen only after this pass: key
// blocks, the well-known token formats, webhook addresses, passwords inside addresses, bearer and
// Basic credentials, SQL's, MySQL's and curl's passwords, registry logins, secret query parameters
// and the values of secret-named settings (in assignments, PHP and Ruby entries, Gradle's calls and
// header setters) are blanked, with every part of such a value (the fallback of an environment
// read, the lines of a YAML block, the pieces joined with +), while the names stay so a reader
// still sees that a secret is configured there.

export const redactionMarks = { value: "[redacted]", jwt: "[redacted-jwt]", key: "[redacted-key]" } as const;

// PEM keys (RSA, EC, OpenSSH ...) and PGP's armoured private keys ("PRIVATE KEY BLOCK"). A block
// a file was cut off in goes with the armour lines that follow its first line.
const privateKeyBlock = /-----BEGIN [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----[\s\S]*?-----END [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----/g;
const cutPrivateKeyBlock = /-----BEGIN [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----(?:\r?\n(?:[A-Za-z0-9+/=]{16,}|=[A-Za-z0-9+/]{4}|[A-Za-z-]+: .*|(?=\r?\n)))*/g;
const awsAccessKeyId = /\bAKIA[0-9A-Z]{16}\b/g;
// Secret, publishable and restricted keys: sk-…, pk-…, rk-… and their underscore forms (sk_live_…).
const prefixedKey = /\b(?:sk|pk|rk)[-_][A-Za-z0-9_-]{16,}\b/g;
const githubToken = /\b(?:gh[pousr]_|github_pat_)[A-Za-z0-9_]{20,}/g;
const slackToken = /\b(?:xox[abposre]|xapp)-[A-Za-z0-9-]{10,}/g;
// Incoming-webhook addresses carry their secret in the path: the service's address stays.
const webhookAddress = /(https:\/\/(?:hooks\.slack\.com\/(?:services|workflows|triggers)|(?:ptb\.|canary\.)?discord(?:app)?\.com\/api\/webhooks)\/)[A-Za-z0-9_/-]+/g;
// Mail, maps, payment-webhook, registry and code-host keys by their fixed prefixes.
const serviceKeys = [
  /\bSG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}/g,
  /\bAIza[0-9A-Za-z_-]{35}(?![0-9A-Za-z_-])/g,
  /\bwhsec_[A-Za-z0-9]{16,}/g,
  /\bnpm_[A-Za-z0-9]{36}\b/g,
  /\bglpat-[A-Za-z0-9_-]{20,}/g,
  /\bkey-[0-9a-f]{32}\b/g,
];
// The backend's secret keys (sb_secret_…) and management tokens (sbp_…).
const supabaseKey = /\bsb(?:_secret_|p_)[A-Za-z0-9_-]{10,}/g;
// A header segment is a base64url JSON object, so it starts with "eyJ" ('{"').
const jsonWebToken = /\beyJ[A-Za-z0-9_-]{20,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/g;
// The password of an address (postgres://user:password@host): the user and the host stay.
const addressPassword = /\b([a-z][a-z0-9+.-]*:\/\/[^\s:@/]*:)[^\s@/]+@/gi;
// An opaque bearer token: long, with letters and digits, so prose ("Bearer authentication") and
// placeholders ("Bearer YOUR_TOKEN") stay.
const bearerToken = /\b(Bearer[ \t]+)(?=[A-Za-z0-9._~+/-]*\d)(?=[A-Za-z0-9._~+/-]*[A-Za-z])[A-Za-z0-9._~+/-]{16,}=*/gi;
// A user and password in base64: a digit, a "+" or "/", or an upper-case letter after a lower-case
// one tells it from prose ("Basic authentication", "Basic Authentication").
const basicCredentials = /\b((?:[Bb]asic|BASIC)[ \t]+)(?=[A-Za-z0-9+/]*(?:[0-9+/]|[a-z][A-Z]))[A-Za-z0-9+/]{8,}={0,2}(?![A-Za-z0-9+/=])/g;
// curl's user and password: the user stays.
const curlUser = /(\bcurl\b[^\n]*?[ \t](?:-u|--user)(?:[ \t]+|=))(["']?[^\s:'"]+:)[^\s'"]+/g;
// SQL's password clauses (PostgreSQL's PASSWORD '…', MySQL's IDENTIFIED BY '…'), any case.
const sqlPassword = /\b((?:(?:UN)?ENCRYPTED[ \t]+)?PASSWORD[ \t]+|IDENTIFIED(?:[ \t]+WITH[ \t]+\w+)?[ \t]+BY[ \t]+)'(?:[^'\\\n]|''|\\.)*'/gi;
// A netrc line: machine … login … password ….
const netrcPassword = /^([ \t]*(?:machine|default)\b[^\n]*?[ \t]password[ \t]+)\S+/gm;
// The MySQL clients' password glued to -p (-pSecret, -p'Secret'); a bare -p asks for it, and a
// variable (-p"$DB_PASSWORD") only names where it comes from.
const mysqlPassword = /(\bmysql(?:dump|admin|import|show|check|slap)?\b[^\n]*?[ \t]-p)([^\s'"$`][^\s'"`]*|'[^'\n]*'|"[^"\n$]*")/g;
// A query parameter of an address: ?key=… (the maps and feed services' form) or any secret name.
// A template's placeholder (?key=${mapsKey}) stays.
const addressParameter = /([?&])([A-Za-z0-9_.-]+)=(?!\$\{)([^&#\s"'`<>()]+)/g;
// A Gradle (Groovy) setting given as a call without parentheses, alone on its line:
// storePassword 'secret', keyPassword "secret".
const groovySetting = /^([ \t]*)([A-Za-z_][A-Za-z0-9_]*)([ \t]+)("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')(?=[ \t]*(?:\/\/.*)?\r?$)/gm;
// A PHP array's or a Ruby hash's entry: 'password' => '…', :password => "…".
const arrowEntry = /((["'])([A-Za-z_][A-Za-z0-9_.-]*)\2|(?<![\w:]):([A-Za-z_]\w*))([ \t]*=>[ \t]*)("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')/g;
// A header or setting stored by a call with its name and value: headers.set("x-api-key", "…").
const namedSetterCall = /(\.(?:set|append|setHeader|setRequestHeader|header|add|put)\(\s*(["'`])([A-Za-z0-9_.-]+)\2\s*,\s*)("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\$]|\\.)*`)/g;
// A registry login in a container tool's settings ("auth": base64 of user:password).
const containerAuth = /("auth"[ \t]*:[ \t]*")([A-Za-z0-9+/]{4,}={0,2})(")/g;

function isUserAndPassword(base64: string): boolean {
  try {
    return atob(base64).includes(":");
  } catch {
    return false;
  }
}
// Between a name and its value: "=", ":", ":=" (or "::"). An assignment or a property that a
// formatter wrapped after its "=" or ":" carries its value on the next, indented line; an "=" at
// the end of an env line (an empty value) and a ":" at a line's end before anything but a quoted
// value (a YAML block follows) carry none here.
//
// A setting whose name ends in a secret word, bare (DB_PASSWORD=…) or JSON-quoted
// ("storePassword": "…"). A quoted value goes whole, spaces and line breaks of a TOML or Python
// triple-quoted string or a template literal included, and keeps its quotes so the file's syntax
// survives.
const namedSecret =
  /(?<![A-Za-z0-9_.-])(["']?)([A-Za-z0-9_.-]*?(?:password|passwd|secret|token|api[_-]?key|access[_-]?key))\1([ \t]*(?::?=(?:[ \t]*\r?\n[ \t]+)?|::?(?:[ \t]*\r?\n[ \t]+(?=["'`]))?)[ \t]*)("""[\s\S]*?"""|'''[\s\S]*?'''|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\]|\\.)*`|[^\s]+)/gi;

// Any name given a string literal, in JS/TS, JSON, YAML, TOML or INI syntax (name = "…",
// "name": '…', name: `…` without interpolation, name = """…""", Go's name := "…").
const quotedAssignment =
  /(?<![A-Za-z0-9_$.-])(["']?)([A-Za-z_$][A-Za-z0-9_$.-]*)\1([ \t]*(?::?=(?:[ \t]*\r?\n[ \t]+)?|::?(?:[ \t]*\r?\n[ \t]+(?=["'`]))?)[ \t]*)("""[\s\S]*?"""|'''[\s\S]*?'''|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\$]|\\.)*`)/g;
// A line that is only a name and a bare value, as in env, INI and YAML files (NAME=…,
// export NAME=…, name: …, - name: …), with an optional trailing "#" comment. The value ends at
// the line's trailing blanks or at a blank before "#"; it is taken as a run of characters, each
// blank run inside it followed by one that is neither a blank nor a "#", so every character is
// looked at a bounded number of times (a lazy value before the trailing part tried that part
// again after each character: a long run of blanks inside a line took quadratic time).
const bareAssignment =
  /^([ \t]*(?:-[ \t]+)?(?:export[ \t]+)?)(["']?)([A-Za-z_][A-Za-z0-9_.-]*)\2([ \t]*:?[:=][ \t]*)([^\s"'`=:](?:[^ \t\n\r\u2028\u2029]|[ \t]+[^ \t\n\r\u2028\u2029#])*)([ \t]*(?:[ \t]#.*)?)$/gm;

// A quoted literal, as the assignments above take it (a template literal without interpolation).
const quotedText = String.raw`"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|` + "`(?:[^`\\\\$]|\\\\.)*`";
const envName = "[A-Za-z_][A-Za-z0-9_]*";
// A read of one environment variable in the languages a product is written in, its name in one of
// the four groups: process.env.NAME, import.meta.env['NAME'], os.environ["NAME"], ENV["NAME"],
// os.getenv("NAME"), Deno.env.get("NAME"), System.getenv("NAME").
const envRead =
  String.raw`(?:(?:process|Bun|Deno)\.env|import\.meta\.env)(?:\.(${envName})|\[\s*["'` + "`" + String.raw`](${envName})["'` + "`" + String.raw`]\s*\])` +
  String.raw`|(?:os\.environ|ENV|\$_ENV|\$_SERVER)\[\s*["'](${envName})["']\s*\]` +
  String.raw`|(?:os\.getenv|os\.environ\.get|Deno\.env\.get|System\.getenv|getenv|env|ENV\.fetch)\(\s*["'](${envName})["']\s*\)`;
// A literal that stands in when the variable is not set: after ||, ??, or, ?:; as the default
// argument of the read (os.getenv("NAME", "…")); as a shell default (${NAME:-…}).
const envFallback = new RegExp(String.raw`(${envRead})(\s*(?:\|\||\?\?|\bor\b|\?:)\s*)(${quotedText})`, "g");
const envDefaultArgument = new RegExp(
  String.raw`((?:os\.getenv|os\.environ\.get|ENV\.fetch|getenv|env|config)\(\s*["'](${envName})["']\s*,\s*)(${quotedText})`,
  "g",
);
const shellDefault = new RegExp(String.raw`(\$\{(${envName}):?[-=])([^}\s]+)(\})`, "g");
// A bare value that only names where the secret comes from.
const envReference = new RegExp(
  String.raw`^(?:(?:(?:process|Bun|Deno)\.env|import\.meta\.env)(?:\.${envName}|\[["'` + "`" + String.raw`]${envName}["'` + "`" + String.raw`]\])` +
    String.raw`|(?:os\.environ|ENV|\$_ENV|\$_SERVER)\[["']${envName}["']\]` +
    String.raw`|(?:os\.getenv|os\.environ\.get|Deno\.env\.get|System\.getenv|getenv|env|ENV\.fetch)\(` +
    String.raw`|\$\{[A-Z_][A-Z0-9_]*(?::?[-=]\[redacted\])?\})`,
);
// The name a value on this line is given, when it is given one (name = …, name: …).
const givenName = /(["']?)([A-Za-z_$][A-Za-z0-9_$.-]*)\1[ \t]*(?::?=|:)[ \t]*$/;

function nameBefore(text: string, offset: number): string | null {
  const line = text.slice(text.lastIndexOf("\n", offset - 1) + 1, offset);
  return givenName.exec(line)?.[2] ?? null;
}

// A literal joined to a blanked one (with +, Lua's .., PHP's .), with names between: the parts
// of one value.
const joinedPart = /((["'`])\[redacted\]\2(?:\s*\+\s*[A-Za-z_$][\w$.]*)*\s*(?:\+|\.\.|\.(?=\s))\s*)("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\$]|\\.)*`)/g;

// The words of a name: db_password, SUPABASE_SECRET_KEY, clientSecretValue, x-api-key.
function nameWords(name: string): string[] {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter((word) => word !== "");
}

const secretWordEnding = /(?:password|passwd|pwd|passphrase|secret|token|apikey|accesskey|privatekey)s?$/;
// Short words that are a secret's name only as a word of their own: DB_PASS, smtpPw, but not
// bypass, compass or passes.
const secretWords = new Set(["pass", "pw"]);
const secretWordPairs = new Set(["api key", "access key", "private key", "encryption key", "signing key", "master key"]);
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
  return words.some(
    (word, at) => secretWordEnding.test(word) || secretWords.has(word) || (at > 0 && secretWordPairs.has(`${words[at - 1]} ${word}`)),
  );
}

// What a bare value after a secret name is when it is code rather than a value: a call, an
// awaited or constructed value, an object, list or block opener, a statement's end, a literal,
// a type annotation.
function isCodeOrLiteral(value: string): boolean {
  return (
    envReference.test(value) ||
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

// A YAML block scalar's indicator (| or >, with its modifiers): its value is on the lines below.
const yamlBlockIndicator = /^[|>][1-9+-]{0,2}$/;
// A YAML key with nothing after it but a block indicator or a comment.
// The blanks after the colon are one run, whether an indicator follows them or not: two runs side
// by side would be tried at every split of a long one.
const yamlKeyLine = /^([ \t]*)(-[ \t]+)?(["']?)([A-Za-z_][A-Za-z0-9_.-]*)\3:[ \t]*(?:([|>][1-9+-]{0,2})[ \t]*)?(?:#.*)?$/;
const yamlMappingLine = /^(?:-[ \t]+)?["']?[A-Za-z_][A-Za-z0-9_.-]*["']?:(?:[ \t]|$)/;
const yamlListItem = /^([ \t]*-[ \t]+)(.*)$/;
const indentOf = (line: string) => /^[ \t]*/.exec(line)![0].length;

// The value of a secret-named YAML key that stands on the lines below it, more indented: a block
// scalar (its lines become one blanked line), a plain scalar the file broke over lines, or a list
// of values (each item blanked). A mapping below the key holds settings of its own, which the
// passes above judge by their own names; a quoted value was blanked with its assignment.
function redactYamlValues(text: string): string {
  const lines = text.split("\n");
  for (let at = 0; at < lines.length; at++) {
    const key = yamlKeyLine.exec(lines[at].replace(/\r$/, ""));
    if (!key || !isSecretName(key[4])) continue;
    const column = key[1].length + (key[2]?.length ?? 0);
    let end = at + 1;
    while (end < lines.length && (lines[end].trim() === "" || indentOf(lines[end]) > column)) end++;
    while (end > at + 1 && lines[end - 1].trim() === "") end--;
    if (end === at + 1) continue;
    const block = lines.slice(at + 1, end);
    const first = block.find((line) => line.trim() !== "")!;
    const inner = /^[ \t]*/.exec(first)![0];
    const value = first.trim();
    const ending = first.endsWith("\r") ? "\r" : "";
    let blanked: string[];
    if (key[5]) blanked = [`${inner}${redactionMarks.value}${ending}`];
    else if (/^["'`#]/.test(value) || yamlMappingLine.test(value)) continue;
    else if (yamlListItem.test(first)) {
      if (block.some((line) => yamlMappingLine.test(line.trim()))) continue;
      blanked = block.filter((line) => yamlListItem.test(line)).map((line) => `${yamlListItem.exec(line)![1]}${redactionMarks.value}${line.endsWith("\r") ? "\r" : ""}`);
    } else if (isCodeOrLiteral(value.replace(/\r$/, ""))) continue;
    else blanked = [`${inner}${redactionMarks.value}${ending}`];
    lines.splice(at + 1, end - at - 1, ...blanked);
    at += blanked.length;
  }
  return lines.join("\n");
}

// Blanks, again and again, the next literal joined to a blanked one.
function redactJoinedParts(text: string): string {
  for (;;) {
    const next = text.replace(joinedPart, (_all, head: string, _quote: string, part: string) => `${head}${blankedValue(part)}`);
    if (next === text) return text;
    text = next;
  }
}

// The fallback literal of an environment read stands for the secret when the variable names one,
// or when the value is given a secret's name.
function secretFallback(text: string, offset: number, names: readonly (string | undefined)[]): boolean {
  const given = nameBefore(text, offset);
  return names.some((name) => name !== undefined && isSecretName(name)) || (given !== null && isSecretName(given));
}

export function redactSecrets(text: string): string;
export function redactSecrets(text: string | null | undefined): string | null | undefined;
export function redactSecrets(text: string | null | undefined): string | null | undefined {
  if (!text) return text;
  let redacted = text.replace(privateKeyBlock, redactionMarks.key).replace(cutPrivateKeyBlock, redactionMarks.key);
  for (const form of [awsAccessKeyId, prefixedKey, githubToken, slackToken, supabaseKey, ...serviceKeys]) redacted = redacted.replace(form, redactionMarks.value);
  redacted = redacted
    .replace(jsonWebToken, redactionMarks.jwt)
    .replace(webhookAddress, `$1${redactionMarks.value}`)
    .replace(addressPassword, `$1${redactionMarks.value}@`)
    .replace(bearerToken, `$1${redactionMarks.value}`)
    .replace(basicCredentials, `$1${redactionMarks.value}`)
    .replace(curlUser, `$1$2${redactionMarks.value}`)
    .replace(sqlPassword, `$1'${redactionMarks.value}'`)
    .replace(netrcPassword, `$1${redactionMarks.value}`)
    .replace(mysqlPassword, (_all, head: string, value: string) => `${head}${blankedValue(value)}`)
    .replace(addressParameter, (all, mark: string, name: string) =>
      name.toLowerCase() === "key" || isSecretName(name) ? `${mark}${name}=${redactionMarks.value}` : all,
    )
    .replace(groovySetting, (all, lead: string, name: string, gap: string, value: string) =>
      isSecretName(name) ? `${lead}${name}${gap}${blankedValue(value)}` : all,
    )
    .replace(arrowEntry, (all, key: string, _quote, quotedName: string | undefined, symbol: string | undefined, arrow: string, value: string) =>
      isSecretName(quotedName ?? symbol ?? "") ? `${key}${arrow}${blankedValue(value)}` : all,
    )
    .replace(namedSetterCall, (all, head: string, _quote, name: string, value: string) => (isSecretName(name) ? `${head}${blankedValue(value)}` : all))
    .replace(containerAuth, (all, head: string, value: string, close: string) => (isUserAndPassword(value) ? `${head}${redactionMarks.value}${close}` : all))
    .replace(envFallback, (all, read: string, n1, n2, n3, n4, operator: string, value: string, offset: number, whole: string) =>
      secretFallback(whole, offset, [n1, n2, n3, n4]) ? `${read}${operator}${blankedValue(value)}` : all,
    )
    .replace(envDefaultArgument, (all, head: string, name: string, value: string, offset: number, whole: string) =>
      secretFallback(whole, offset, [name]) ? `${head}${blankedValue(value)}` : all,
    )
    .replace(shellDefault, (all, head: string, name: string, _value: string, close: string, offset: number, whole: string) =>
      secretFallback(whole, offset, [name]) ? `${head}${redactionMarks.value}${close}` : all,
    )
    .replace(namedSecret, (all, quote: string, name: string, separator: string, value: string) =>
      envReference.test(value) || yamlBlockIndicator.test(value) ? all : `${quote}${name}${quote}${separator}${blankedValue(value)}`,
    )
    .replace(quotedAssignment, (all, quote: string, name: string, separator: string, value: string) =>
      isSecretName(name) ? `${quote}${name}${quote}${separator}${blankedValue(value)}` : all,
    )
    .replace(bareAssignment, (all, lead: string, quote: string, name: string, separator: string, value: string, rest: string) => {
      if (!isSecretName(name) || isCodeOrLiteral(value) || value === redactionMarks.value) return all;
      return `${lead}${quote}${name}${quote}${separator}${redactionMarks.value}${rest}`;
    });
  return redactJoinedParts(redactYamlValues(redacted));
}
