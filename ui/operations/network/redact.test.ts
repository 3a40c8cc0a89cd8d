import { describe, expect, it } from "vitest";

import { redactSecrets } from "./redact";

const pem = [
  "const key = `",
  "-----BEGIN RSA PRIVATE KEY-----",
  "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gunVTLw",
  "7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxKLxoS2tFc",
  "-----END RSA PRIVATE KEY-----",
  "`;",
].join("\n");

const jwt = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

describe("redactSecrets", () => {
  it.each([
    ["a PEM private key, body and end line included", pem, "const key = `\n[redacted-key]\n`;"],
    ["an OpenSSH private key", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n-----END OPENSSH PRIVATE KEY-----", "[redacted-key]"],
    ["an AWS access key id", "aws = AKIAIOSFODNN7EXAMPLE here", "aws = [redacted] here"],
    ["a secret key with a dash", "key: sk-abcdefghijklmnop1234 end", "key: [redacted] end"],
    ["a publishable key", "const k = 'pk-ABCDEFGHIJKLMNOP_qrst';", "const k = '[redacted]';"],
    ["a payment secret key", "stripe(sk_live_51HxAbCdEfGhIjKlMn)", "stripe([redacted])"],
    ["a GitHub token", "remote https://ghp_0123456789abcdefghijABCD@host", "remote https://[redacted]@host"],
    ["a fine-grained GitHub token", "github_pat_11ABCDEFG0123456789_abcdefghij", "[redacted]"],
    ["a Slack token", "hook xoxb-1234567890-abcdef here", "hook [redacted] here"],
    ["a JWT", `Authorization: Bearer ${jwt}`, "Authorization: Bearer [redacted-jwt]"],
    ["a JWT after a secret name", `token=${jwt}`, "token=[redacted]"],
    ["API_KEY = abc123", "API_KEY = abc123", "API_KEY = [redacted]"],
    ["a longer name, any case", "DB_Password: hunter2 # db", "DB_Password: [redacted] # db"],
    ["access-key and passwd", "access-key=AbC\npasswd=xyz", "access-key=[redacted]\npasswd=[redacted]"],
    ["a JSON-quoted password", '{"storePassword": "s3cret", "keyAlias": "upload"}', '{"storePassword": "[redacted]", "keyAlias": "upload"}'],
    ["a JSON-quoted password without spaces", '{"keyPassword":"s3cret"}', '{"keyPassword":"[redacted]"}'],
    ["a quoted value with spaces, whole", "secret = \"correct horse battery\"\nnext", 'secret = "[redacted]"\nnext'],
    ["a single-quoted value", "apiKey: 'my key here',", "apiKey: '[redacted]',"],
    ["an empty value leaves the next line alone", "password=\nuser=alice", "password=\nuser=alice"],
    ["a name that only begins with a secret word", "tokenizer = words", "tokenizer = words"],
    ["ordinary text", "the password field is required", "the password field is required"],
  ])("%s", (_case, text, expected) => {
    expect(redactSecrets(text)).toBe(expected);
  });

  it.each([
    ["a JSON pwd", '{"user": "kafe", "pwd": "Kafe-2024!"}', '{"user": "kafe", "pwd": "[redacted]"}'],
    ["a secret word inside a quoted name", 'const cfg = { "clientSecretValue": "cs-9981" };', 'const cfg = { "clientSecretValue": "[redacted]" };'],
    ["a server key constant in code", 'export const SUPABASE_SECRET_KEY = "sb-9d2f-live";', 'export const SUPABASE_SECRET_KEY = "[redacted]";'],
    ["a server key in an env file", "SUPABASE_SECRET_KEY=abc123def\nVITE_URL=https://x.supabase.co", "SUPABASE_SECRET_KEY=[redacted]\nVITE_URL=https://x.supabase.co"],
    ["an exported env line with a comment", "export STRIPE_SECRET_KEY_LIVE=k9x  # live\n", "export STRIPE_SECRET_KEY_LIVE=[redacted]  # live\n"],
    ["a YAML list item", "users:\n  - db_pwd: hunter2\n", "users:\n  - db_pwd: [redacted]\n"],
    ["a TOML private key", 'signing_private_key = "k-7781"\nname = "shop"', 'signing_private_key = "[redacted]"\nname = "shop"'],
    ["an INI password", "[mail]\nsmtp_pwd = m4il pw 4471", "[mail]\nsmtp_pwd = [redacted]"],
    ["a template literal", "const accessKeyValue = `AK-5512`;", "const accessKeyValue = `[redacted]`;"],
    ["a Go short declaration", 'adminPassword := "gopher-77"', 'adminPassword := "[redacted]"'],
    ["a setting after a secret word in prose", "token password=hunter2 pwd: 'p w'", "token password=[redacted] pwd: '[redacted]'"],
    ["the backend's secret key format", 'createClient(url, "sb_secret_N7uQa1xVc0dLm3")', 'createClient(url, "[redacted]")'],
    ["a management token", "SUPA=sbp_0123456789abcdef0123", "SUPA=[redacted]"],
    ["a connection string's password", "DATABASE_URL=postgres://app:Wr0ng-Pass@db.example.com:5432/shop", "DATABASE_URL=postgres://app:[redacted]@db.example.com:5432/shop"],
    ["a password without a user", "redis://:r3dis-pw@cache:6379", "redis://:[redacted]@cache:6379"],
    ["an opaque bearer token", 'fetch(u, { headers: { Authorization: "Bearer 9f8e7d6c5b4a3210ffee" } })', 'fetch(u, { headers: { Authorization: "Bearer [redacted]" } })'],
  ])("blanks %s", (_case, text, expected) => {
    expect(redactSecrets(text)).toBe(expected);
  });

  // Values of several words in forms near the ones above: no word of them may survive.
  it.each([
    ["a template literal with spaces", "const dbPassword = `correct horse battery`;", "const dbPassword = `[redacted]`;"],
    ["a template literal over two lines", "apiKey: `correct horse\nbattery staple`,", "apiKey: `[redacted]`,"],
    ["a template literal after a longer secret name", "const stripeSecretKey = `correct horse battery`;", "const stripeSecretKey = `[redacted]`;"],
    ["a TOML triple-quoted string", 'password = """correct horse battery"""\nname = "shop"', 'password = """[redacted]"""\nname = "shop"'],
    ["a TOML triple-quoted string over lines", 'api_key = """\ncorrect horse\nbattery staple\n"""\nport = 8080', 'api_key = """[redacted]"""\nport = 8080'],
    ["a TOML literal triple-quoted string", "secret = '''correct horse battery'''", "secret = '''[redacted]'''"],
    ["a triple-quoted string after a secret name of several words", 'signing_private_key = """correct horse battery"""', 'signing_private_key = """[redacted]"""'],
    ["an assignment wrapped after its equals sign", 'const dbPassword =\n  "correct horse battery";', 'const dbPassword =\n  "[redacted]";'],
    ["a wrapped constant of several words", 'export const SUPABASE_SECRET_KEY =\n  "correct horse battery";', 'export const SUPABASE_SECRET_KEY =\n  "[redacted]";'],
    ["a wrapped template literal", "const token =\n\t`correct horse battery`;", "const token =\n\t`[redacted]`;"],
    ["a wrapped bare value", "const token =\n    correctHorseBattery;", "const token =\n    [redacted]"],
  ])("blanks the whole of %s", (_case, text, expected) => {
    const redacted = redactSecrets(text);
    expect(redacted).toBe(expected);
    expect(redacted).not.toMatch(/correct|horse|battery|staple/i);
  });

  // Forms a product's code and settings write secrets in: the value, "kafe-Secret-77" or its
  // parts, goes whole, and what is not the secret stays readable around it.
  const basicCredentials = btoa("kafe:kafe-Secret-77");
  it.each([
    ["a short secret name in code", 'DB_PASS = "kafe-Secret-77"', 'DB_PASS = "[redacted]"'],
    ["a short secret name in an env file", "DB_PASS=kafe-Secret-77\nDB_USER=kafe", "DB_PASS=[redacted]\nDB_USER=kafe"],
    ["a mail transport's pass", 'auth: { user: "kafe@example.com", pass: "kafe-Secret-77" }', 'auth: { user: "kafe@example.com", pass: "[redacted]" }'],
    ["a passphrase", 'passphrase: "kafe-Secret-77"', 'passphrase: "[redacted]"'],
    ["a pw", "SMTP_PW=kafe-Secret-77", "SMTP_PW=[redacted]"],
    ["an encryption key", "ENCRYPTION_KEY=kafe-Secret-77\nSIGNING_KEY='kafe-Secret-77'", "ENCRYPTION_KEY=[redacted]\nSIGNING_KEY='[redacted]'"],
    [
      "a Slack webhook address",
      'const hook = "https://hooks.slack.com/services/T0KAFE77/B0SECRET77/kafeSecret77kafeSecret77";',
      'const hook = "https://hooks.slack.com/services/[redacted]";',
    ],
    [
      "a Discord webhook address",
      "WEBHOOK=https://discord.com/api/webhooks/1177000000000000077/kafe-Secret-77_kafeSecret77",
      "WEBHOOK=https://discord.com/api/webhooks/[redacted]",
    ],
    ["a SendGrid key", 'sgMail.setApiKey("SG.kafeSecret77kafeSecret77.kafeSecret77kafeSecret77kafeSecret77kafe77");', 'sgMail.setApiKey("[redacted]");'],
    ["a Google API key", 'const maps = "AIzaSyKafeSecret77KafeSecret77KafeSecre";', 'const maps = "[redacted]";'],
    ["a payment webhook secret", "stripe.webhooks.constructEvent(body, sig, 'whsec_kafeSecret77kafeSecret77')", "stripe.webhooks.constructEvent(body, sig, '[redacted]')"],
    ["an npm token", "//registry.npmjs.org/:_auth=npm_kafeSecret77kafeSecret77kafeSecret77", "//registry.npmjs.org/:_auth=[redacted]"],
    ["a GitLab token", 'new Gitlab({ host, auth: "glpat-kafeSecret77kafeSecret77" })', 'new Gitlab({ host, auth: "[redacted]" })'],
    ["a Slack app token", "SLACK_APP=xapp-1-A077KAFE-7700-kafeSecret77kafe", "SLACK_APP=[redacted]"],
    ["a mail service key", 'mailgun({ key: "key-0123456789abcdef0123456789abcdef" })', 'mailgun({ key: "[redacted]" })'],
    ["a property a formatter wrapped after its colon", 'const config = {\n  apiKey:\n    "kafe-Secret-77",\n  region: "eu",\n};', 'const config = {\n  apiKey:\n    "[redacted]",\n  region: "eu",\n};'],
    ["a fallback after an environment read", 'const secret = process.env.JWT_SECRET || "kafe-Secret-77";', 'const secret = process.env.JWT_SECRET || "[redacted]";'],
    ["a fallback after ??, passed straight on", 'jwt.sign(payload, process.env.JWT_SECRET ?? "kafe-Secret-77")', 'jwt.sign(payload, process.env.JWT_SECRET ?? "[redacted]")'],
    ["a fallback for a secret setting read under another name", 'apiKey: import.meta.env.VITE_STRIPE || "kafe-Secret-77",', 'apiKey: import.meta.env.VITE_STRIPE || "[redacted]",'],
    ["a fallback after a bracketed read", "const token = process.env['API_TOKEN'] || 'kafe-Secret-77'", "const token = process.env['API_TOKEN'] || '[redacted]'"],
    ["Python's default of a secret setting", 'SECRET_KEY = os.environ.get("SECRET_KEY", "kafe-Secret-77")', 'SECRET_KEY = os.environ.get("SECRET_KEY", "[redacted]")'],
    ["Python's fallback after or", 'password = os.getenv("DB_PASSWORD") or "kafe-Secret-77"', 'password = os.getenv("DB_PASSWORD") or "[redacted]"'],
    ["a shell default", "  - POSTGRES_PASSWORD=${POSTGRES_PASSWORD:-kafe-Secret-77}", "  - POSTGRES_PASSWORD=${POSTGRES_PASSWORD:-[redacted]}"],
    ["a YAML literal block", "smtp:\n  password: |\n    kafe-Secret-77\n    kafe-Secret-88\n  host: mail.example.com", "smtp:\n  password: |\n    [redacted]\n  host: mail.example.com"],
    ["a YAML folded block", "api_key: >-\n  kafe-Secret-77\n  kafe-Secret-88\nport: 8080", "api_key: >-\n  [redacted]\nport: 8080"],
    ["a YAML value on the next line", "database:\n  password:\n    kafe-Secret-77\n  user: kafe", "database:\n  password:\n    [redacted]\n  user: kafe"],
    ["a YAML quoted value on the next line", "database:\n  password:\n    'kafe-Secret-77'\n  user: kafe", "database:\n  password:\n    '[redacted]'\n  user: kafe"],
    ["a YAML list of secrets", "api_tokens:\n  - kafe-Secret-77\n  - kafe-Secret-88\nname: shop", "api_tokens:\n  - [redacted]\n  - [redacted]\nname: shop"],
    [
      "a PGP private key block",
      "-----BEGIN PGP PRIVATE KEY BLOCK-----\nVersion: Keybase\n\nlQOYBGXkafeSecret77kafeSecret77kafeSecret77kafeSecret77\n=kafe\n-----END PGP PRIVATE KEY BLOCK-----\nnext",
      "[redacted-key]\nnext",
    ],
    [
      "a private key a file was cut off in",
      "const key = `\n-----BEGIN PRIVATE KEY-----\nMIIEvkafeSecret77kafeSecret77kafeSecret77kafeSecret77\nMIIEvkafeSecret77kafe\n",
      "const key = `\n[redacted-key]\n",
    ],
    ["a value split with +", 'const token = "kafe-Sec" + "ret-77";', 'const token = "[redacted]" + "[redacted]";'],
    ["a value split with + over lines", 'const apiKey =\n  "kafe-Sec" +\n  VERSION +\n  "ret-77";', 'const apiKey =\n  "[redacted]" +\n  VERSION +\n  "[redacted]";'],
    ["SQL's PASSWORD", "CREATE ROLE app WITH LOGIN PASSWORD 'kafe-Secret-77';", "CREATE ROLE app WITH LOGIN PASSWORD '[redacted]';"],
    ["SQL's encrypted password in lower case", "alter user app with encrypted password 'kafe-''Secret''-77';", "alter user app with encrypted password '[redacted]';"],
    ["MySQL's IDENTIFIED BY", "CREATE USER 'app'@'%' IDENTIFIED BY 'kafe-Secret-77';", "CREATE USER 'app'@'%' IDENTIFIED BY '[redacted]';"],
    ["a Basic authorization header", `Authorization: Basic ${basicCredentials}`, "Authorization: Basic [redacted]"],
    ["a Basic authorization header in code", `headers: { Authorization: "Basic ${basicCredentials}" }`, 'headers: { Authorization: "Basic [redacted]" }'],
    ["a user and password for curl", "curl -u kafe:kafe-Secret-77 https://api.example.com/orders", "curl -u kafe:[redacted] https://api.example.com/orders"],
    ["a machine's password in a netrc", "machine api.example.com login kafe password kafe-Secret-77", "machine api.example.com login kafe password [redacted]"],
    [
      "a Gradle signing setting in single quotes",
      "signingConfigs {\n  release {\n    storePassword 'kafe-Secret-77'\n    keyAlias 'upload'\n  }\n}",
      "signingConfigs {\n  release {\n    storePassword '[redacted]'\n    keyAlias 'upload'\n  }\n}",
    ],
    ["a Gradle key password in double quotes", '    keyPassword "kafe-Secret-77" // upload key', '    keyPassword "[redacted]" // upload key'],
    ["a PHP array's password", "return ['username' => 'kafe', 'password' => 'kafe-Secret-77'];", "return ['username' => 'kafe', 'password' => '[redacted]'];"],
    ["a Ruby hash's password and key", `config = { "password" => "kafe-Secret-77", :api_key => 'kafe-Secret-77' }`, `config = { "password" => "[redacted]", :api_key => '[redacted]' }`],
    ["a header set with its value", 'headers.set("x-api-key", "kafe-Secret-77");', 'headers.set("x-api-key", "[redacted]");'],
    ["a container registry login", `{"auths":{"ghcr.io":{"auth":"${basicCredentials}"}}}`, '{"auths":{"ghcr.io":{"auth":"[redacted]"}}}'],
    ["a MySQL password glued to -p", "mysql -u kafe -pkafe-Secret-77 shop < dump.sql", "mysql -u kafe -p[redacted] shop < dump.sql"],
    ["a quoted password for mysqldump", "mysqldump -u kafe -p'kafe-Secret-77' shop", "mysqldump -u kafe -p'[redacted]' shop"],
    [
      "a key in an address",
      '<script src="https://maps.example.com/api/js?key=kafeSecret77kafe&callback=init"></script>',
      '<script src="https://maps.example.com/api/js?key=[redacted]&callback=init"></script>',
    ],
  ])("blanks every part of %s", (_case, text, expected) => {
    const redacted = redactSecrets(text);
    expect(redacted).toBe(expected);
    expect(redacted).not.toMatch(/kafe-?Sec|ret-77|kafeSecret|Secret77|Secre|a2FmZ/);
  });

  // What a product's code holds that looks like a secret and is not one.
  it.each([
    ["a tokenizer call", "const parts = tokenize(input);"],
    ["a tokenizer setting", 'search: { tokenizer: "standard" }'],
    ["a field without a value", "const passwordField = useRef<HTMLInputElement>(null);"],
    ["a label from the dictionary", 'const secretLabel = t("settings.secret");'],
    ["a label text", '{ passwordLabel: "Password", passwordPlaceholder: "At least 8 characters" }'],
    ["an address setting", 'TOKEN_URL = "https://oauth2.example.com/token"'],
    ["a minimum length", "PASSWORD_MIN_LENGTH=8"],
    ["a comparison", 'if (tokenType === "bearer") return;'],
    ["a generated value", "secretKey = generateKey()"],
    ["an awaited value", "  passwordHash = await hash(plain)"],
    ["an object property from a variable", "  clientSecretValue: form.value,"],
    ["a type annotation", "interface Keys {\n  privateKeyPem: string\n}"],
    ["a switch", "REQUIRE_PASSWORDS=true"],
    ["an address with a port", "https://example.com:8443/api@v2"],
    ["an address with a user only", "ssh://git@github.com/acme/shop.git"],
    ["prose", "Bearer authentication sends the token in a header; use Bearer YOUR_ACCESS_TOKEN."],
    ["a secretary", 'role = "secretary"'],
    ["a YAML block under a secret word", "password:\n  min_length: 8\n  require_digit: true"],
    ["a wrapped call for a field", "const passwordField =\n  useRef<HTMLInputElement>(null);"],
    ["a wrapped label", 'const secretLabel =\n  "Your secret";'],
    ["a triple-quoted docstring of no setting", '"""Checks the password against its hash."""'],
    ["a template literal of no secret name", "const greeting = `hello ${name}, your token is ready`;"],
    ["words that hold pass", 'const bypass = "cache";\nconst compass = "north";\nconst passes = 3;'],
    ["a secret read from the environment", "  password: process.env.DB_PASSWORD,\n  token: import.meta.env.VITE_TOKEN"],
    ["a default of no secret", 'PORT=${PORT:-5173}\nconst region = process.env.REGION || "eu";'],
    ["Basic authentication in prose", "Basic authentication is enough here; Basic Authentication too."],
    ["a Basic header built from variables", 'Authorization: `Basic ${btoa(user + ":" + pass)}`'],
    ["strings joined under another name", 'const title = "Kafe" + " " + "Orders";'],
    ["a fetch that sends its cookies", 'fetch(url, { credentials: "include" })'],
    ["a YAML block under another name", "description: |\n  Orders from the table.\n  Paid at the counter."],
    ["a wrapped property of code", "const config = {\n  password:\n    form.password,\n};"],
    ["a user for curl without a password", "curl -u kafe https://api.example.com/orders"],
    ["a Gradle password read from the properties", "    storePassword keystoreProperties['storePassword']\n    keyAlias 'upload'"],
    ["a PHP password hashed from the request", "'password' => Hash::make($request->password),\n'password_label' => 'Password',"],
    ["a Ruby hash of no secret", "{ :name => 'Kafe', 'role' => \"owner\" }"],
    ["a header from a variable beside an ordinary header", 'headers.set("x-api-key", apiKey);\nheaders.set("Content-Type", "application/json");'],
    ["a registry login kept by a helper, and an auth that is no login", '{"auths":{"ghcr.io":{"auth":""}},"credsStore":"desktop"}\n{"auth": "required"}'],
    ["mysql asking for the password or reading it from a variable", 'mysql -h db -P3306 -u kafe -p shop\nmysql -u kafe -p"$DB_PASSWORD" shop'],
    ["addresses of no key", "https://shop.example.com/search?keyword=shoes&monkey=1&key=\nfetch(`https://maps.example.com/api/js?key=${mapsKey}`)"],
  ])("leaves %s alone", (_case, text) => {
    expect(redactSecrets(text)).toBe(text);
  });

  // A bare value (after a name the earlier passes leave, such as pwd or pass) ends at the line's
  // trailing blanks or at a blank before "#"; blanks inside it are part of it. Lines as long as a
  // snapshot's largest file, with 100 000 blanks in a row, are read as quickly as short ones.
  const blanks = " ".repeat(100_000);
  it.each([
    ["a value with a blank inside", "smtp_pwd=m4il pw\n", "smtp_pwd=[redacted]\n"],
    ["a value with a # inside", "DB_PASS=abc#def", "DB_PASS=[redacted]"],
    ["a value before a comment", "DB_PASS=abc \t# rotated", "DB_PASS=[redacted] \t# rotated"],
    ["a value before trailing blanks and a Windows line end", "passphrase: x y \t\r\nuser: alice", "passphrase: [redacted] \t\r\nuser: alice"],
    ["a value with a long blank run inside", `smtp_pwd=a${blanks}b`, "smtp_pwd=[redacted]"],
    ["a value with a long blank run before a comment", `DB_PASS=a${blanks}# note\nnext=1`, `DB_PASS=[redacted]${blanks}# note\nnext=1`],
    ["a value with long trailing blanks", `passphrase: a${blanks}\nname: shop`, `passphrase: [redacted]${blanks}\nname: shop`],
    ["a YAML value after a long blank run", `- db_pass:${blanks}a b`, `- db_pass:${blanks}[redacted]`],
    ["an ordinary name with a long blank run in its value", `name=a${blanks}b`, `name=a${blanks}b`],
    ["a name with nothing after it but blanks", `name=${blanks}`, `name=${blanks}`],
    ["a YAML key with nothing after it but blanks", `- name:${blanks}\n  x`, `- name:${blanks}\n  x`],
  ])("reads a bare setting line: %s", (_case, text, expected) => {
    expect(redactSecrets(text)).toBe(expected);
  });

  it("returns an empty or absent text unchanged", () => {
    expect(redactSecrets("")).toBe("");
    expect(redactSecrets(null)).toBeNull();
    expect(redactSecrets(undefined)).toBeUndefined();
  });
});
