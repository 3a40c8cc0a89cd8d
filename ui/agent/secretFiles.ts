// The files that hold secrets by what they are, whatever their content looks like: the Android
// upload keystore and its passwords, env files, private keys, tool credentials and cloud
// service-account keys. It is one list so that the source zip, the investor's code snapshot, the
// GitHub export (what it untracks and what it refuses in a history) and the secret scan never
// disagree about a file. Names match in any letter case: ".ENV" on a case-sensitive disk is still
// an env file to whoever opens the archive.

function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

function folders(path: string): string[] {
  return path.split("/").slice(0, -1).map((folder) => folder.toLowerCase());
}

// On a "/"-separated path. The Android debug keystore is a well-known throwaway key.
export function isSigningFile(path: string): boolean {
  const name = baseName(path).toLowerCase();
  if (name === "debug.keystore") return false;
  if (folders(path).includes("nirab-signing")) return true;
  if (name === "keystore.json" || name === "key.properties") return true;
  return [".jks", ".keystore", ".p12", ".pfx"].some((ending) => name.endsWith(ending));
}

// .env, .env.local, .env-backup, .envrc (direnv), prod.env …: where a product or a shell keeps
// the backend's keys. Templates such as .env.example go too: they are often filled in by hand.
export function isEnvFile(path: string): boolean {
  return /^\.env(?:$|[._-])|^\.envrc$|\.env$/i.test(baseName(path));
}

// Private keys and keystores by their ending (public certificates, .crt/.cer/.der, are not
// secrets), SSH key pairs, the credential files of npm, curl, Postgres, git and Apache, AWS and
// Google credentials, and extensionless key files such as deploy_key.
const keyFile = /\.(?:key|pem|p8|pkcs8|pkcs12|p12|pfx|keystore|jks|asc|gpg|pgp|ovpn)$/i;
const credentialFile =
  /^id_(?:rsa|dsa|ecdsa|ed25519)|^\.?npmrc$|^\.netrc$|^\.pgpass$|^\.git-credentials$|^\.htpasswd$|(?:^|\.)credentials(?:\.json)?$|service[-_]?account[^/]*\.json$|(?:^|[_-])key$/i;
// secrets.json, .secrets, client_secret_123.json: data named after secrets. A source file of
// that name (secrets.ts, create_secrets_table.sql) is the founder's code and stays.
const secretsNamed = /(?:^|[._-])secrets?(?:$|[._-])/i;
const sourceCode = /\.(?:[cm]?[jt]sx?|d\.ts|vue|svelte|astro|css|scss|html|mdx?|sql)$/i;
// Folders that hold only keys and credentials.
const keyFolders = [".ssh", ".aws", ".gnupg"];

export function isSecretFile(path: string): boolean {
  if (baseName(path).toLowerCase() === "debug.keystore") return false;
  if (isSigningFile(path) || isEnvFile(path)) return true;
  if (folders(path).some((folder) => keyFolders.includes(folder))) return true;
  const name = baseName(path);
  if (keyFile.test(name) || credentialFile.test(name)) return true;
  return secretsNamed.test(name) && !sourceCode.test(name);
}
