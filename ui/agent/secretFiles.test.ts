import { describe, expect, it } from "vitest";

import { isEnvFile, isSecretFile } from "./secretFiles";

describe("the files that hold secrets by what they are", () => {
  it.each([
    ".env", ".ENV", ".env.local", "app/.Env.Production", ".env.production.local", ".env-backup", ".env_old", ".envrc",
    "prod.env", "deploy/STAGING.ENV", ".env.example",
  ])("%s is an env file", (path) => {
    expect(isEnvFile(path)).toBe(true);
    expect(isSecretFile(path)).toBe(true);
  });

  it.each(["src/env.ts", "src/vite-env.d.ts", "environment.json", "env", "docs/env.md", ".environment"])("%s is no env file", (path) => {
    expect(isEnvFile(path)).toBe(false);
  });

  it.each([
    "id_rsa", "home/.ssh/ID_ED25519", "id_ecdsa.pub", "certs/server.key", "certs/private.pem", "certs/signing.asc", "backup.gpg",
    "vpn/office.ovpn", "AuthKey_ABC123.p8", "deploy_key", "keys/ssh-key", "config/service-account.json", "serviceAccountKey.json",
    "firebase/service_account_prod.json", "credentials.json", ".aws/credentials", "aws/config/.Credentials", ".npmrc", "npmrc",
    ".netrc", ".git-credentials", ".pgpass", ".htpasswd", "secrets.json", "config/.secrets", "client_secret_123.apps.json",
    "deploy/secrets.yaml", ".ssh/config", ".gnupg/pubring.kbx", "nirab-signing/notes.txt", "android/key.properties", "release.P12",
    "upload.jks", "Keystore.json",
  ])("%s stays home", (path) => {
    expect(isSecretFile(path)).toBe(true);
  });

  it.each([
    "android/app/debug.keystore", "certs/server.crt", "certs/ca.cer", "src/secrets.ts", "src/lib/secret-santa.tsx",
    "supabase/migrations/20240101_create_secrets_table.sql", "docs/secrets.md", "src/keyboard.tsx", "src/monkey.ts",
    "src/api/keys.ts", "src/hotkey", "public/robots.txt", "package.json", "src/signing.ts", "src/tokens.css", "README.md",
  ])("%s is the founder's code", (path) => {
    expect(isSecretFile(path)).toBe(false);
  });
});
