// No secret the application holds leaves the machine. The product's signing files hold the upload
// keystore's passwords (`keystorePasswords`), and those files never leave; but an agent led by a
// visitor's error text, or the product's own code, may have copied the passwords into any other
// file of the product: a source file the build bundles into the published site, a file the GitHub
// export commits, one the source zip or the investor's code snapshot takes along. The same holds
// for the service token, the founder's own key, the code host's token (while a push holds it) and
// the agent's own login. So before any of these leaves, the secrets' texts themselves are looked
// for in every file that would go (the built site's files for a publish, every commit the push
// sends), and a find stops it, naming the kind of secret and the file, never the secret.

import { isNamedFailure, namedFailure } from "../../agent/errors";
import { useAuthStore } from "../../account/authStore";
import { invoke } from "../../shell/bridge";
import { readFile, readTextFile } from "../../shell/services";
import { cutText } from "../../shell/text";
import { inertText } from "../audit/repoText";
import { keystorePasswords } from "./signing";

export const signingPasswordsFound = "signing-passwords-found";

export type LeavingSecretKind = "signing-passwords" | "service-token" | "own-key" | "code-host-token" | "agent-login";

// The refusal's code for each kind of secret, in the order they are looked for.
export const leavingSecretCodes: Readonly<Record<LeavingSecretKind, string>> = {
  "signing-passwords": signingPasswordsFound,
  "service-token": "service-token-found",
  "own-key": "own-key-found",
  "code-host-token": "code-host-token-found",
  "agent-login": "agent-login-found",
};

export interface LeavingSecret {
  kind: LeavingSecretKind;
  texts: string[];
}

// The passwords the application makes are 32 characters. A shorter one (a keystore an agent made
// itself with "password" or "android") is a word the product's own code holds anyway: looking for
// it would stop every publish of a product with a sign-in form.
export const searchedPasswordMinLength = 12;
export const shownFileMaxChars = 120;

// The texts looked for: each password's lines long enough to say anything.
export async function leavingPasswordTexts(projectDir: string, read: (path: string) => Promise<string> = readTextFile): Promise<string[]> {
  const lines = (await keystorePasswords(projectDir, read)).flatMap((password) => password.split(/\r?\n/));
  return [...new Set(lines.filter((line) => line.length >= searchedPasswordMinLength))];
}

// The refusal, naming the file (its path in the product as the founder would look for it).
export function passwordsFoundIn(file: string): Error {
  return new Error(namedFailure(signingPasswordsFound, cutText(inertText(file), shownFileMaxChars)));
}

// Every kind of secret held now, with the texts looked for (kinds with none left out). The code
// host's token is held only while a push is under way: the push passes it.
export async function leavingSecrets(
  projectDir: string,
  codeHostToken: string | null = null,
  read: (path: string) => Promise<string> = readTextFile,
): Promise<LeavingSecret[]> {
  const { nirabToken, anthropicKey } = useAuthStore.getState();
  const long = (texts: readonly (string | null | undefined)[]) =>
    [...new Set(texts.filter((text): text is string => typeof text === "string" && text.length >= searchedPasswordMinLength))];
  const found: LeavingSecret[] = [
    { kind: "signing-passwords", texts: await leavingPasswordTexts(projectDir, read) },
    { kind: "service-token", texts: long([nirabToken?.trim()]) },
    { kind: "own-key", texts: long([anthropicKey?.trim()]) },
    { kind: "code-host-token", texts: long([codeHostToken?.trim()]) },
    { kind: "agent-login", texts: long(await agentLoginTexts()) },
  ];
  return found.filter((secret) => secret.texts.length > 0);
}

// The agent's login is read by the native side from the agent's own folder, which the page does
// not reach; a host without the command holds no such login.
async function agentLoginTexts(): Promise<string[]> {
  try {
    const texts = await invoke<unknown>("agent_login_texts");
    return Array.isArray(texts) ? texts.filter((text): text is string => typeof text === "string") : [];
  } catch {
    return [];
  }
}

export function secretFoundIn(kind: LeavingSecretKind, file: string): Error {
  return new Error(namedFailure(leavingSecretCodes[kind], cutText(inertText(file), shownFileMaxChars)));
}

// Whether a failure is one of these refusals, which the founder reads as they are.
export function isLeavingSecretRefusal(text: string): boolean {
  return Object.values(leavingSecretCodes).some((code) => isNamedFailure(text, code));
}

// Bytes are read one character each (any byte sequence decodes, a byte to a character), and so are
// the passwords' own bytes: a password is found wherever its bytes are, in a text file or not.
const byteWise = new TextDecoder("latin1");
const utf8 = new TextEncoder();

// The first kind of secret a text or bytes carry.
export function kindInText(text: string, secrets: readonly LeavingSecret[]): LeavingSecretKind | null {
  return secrets.find((secret) => textCarries(text, secret.texts))?.kind ?? null;
}

function byteWiseCarries(text: string, passwords: readonly string[]): boolean {
  return passwords.some((password) => text.includes(byteWise.decode(utf8.encode(password))));
}

// The bytes are decoded once for all the kinds: a file may be 100 MiB.
export function kindInBytes(bytes: Uint8Array, secrets: readonly LeavingSecret[]): LeavingSecretKind | null {
  if (secrets.length === 0) return null;
  const text = byteWise.decode(bytes);
  return secrets.find((secret) => byteWiseCarries(text, secret.texts))?.kind ?? null;
}

// The first of the files (paths relative to `folder`, in their order) that carries a secret, and
// the first kind it carries. Each file is read by the application itself, one at a time, as it is
// on disk (no link followed) and never all at once: no secret is handed to any program, which in
// a product folder could be one of the product's own under the name of a system tool. A file that
// cannot be read fails the search: it would otherwise leave unchecked.
export async function firstFileCarryingSecret(
  folder: string,
  paths: readonly string[],
  secrets: readonly LeavingSecret[],
  read: (path: string) => Promise<Uint8Array> = readFile,
): Promise<{ kind: LeavingSecretKind; file: string } | null> {
  if (secrets.length === 0) return null;
  for (const path of paths) {
    const kind = kindInBytes(await read(`${folder}/${path}`), secrets);
    if (kind !== null) return { kind, file: path };
  }
  return null;
}

// The kinds of secret carried by a stream of bytes given in pieces, each a "binary string" (a
// character a byte, as `atob` gives them): a text split across two pieces is found too, as each
// piece is searched after the end of the one before it.
export function secretStreamSearch(secrets: readonly LeavingSecret[]) {
  const needles = secrets.map((secret) => secret.texts.map((text) => byteWise.decode(utf8.encode(text))));
  const overlap = Math.max(0, ...needles.flat().map((needle) => needle.length - 1));
  const found = new Set<LeavingSecretKind>();
  let tail = "";
  return {
    feed(piece: string): void {
      const text = tail + piece;
      needles.forEach((texts, at) => {
        if (!found.has(secrets[at].kind) && texts.some((needle) => text.includes(needle))) found.add(secrets[at].kind);
      });
      tail = overlap === 0 ? "" : text.slice(-overlap);
    },
    // The kinds found since the stream began, in the order the secrets are looked for; the next
    // stream starts afresh.
    end(): LeavingSecretKind[] {
      const kinds = secrets.map((secret) => secret.kind).filter((kind) => found.has(kind));
      found.clear();
      tail = "";
      return kinds;
    },
  };
}

export function textCarries(text: string, passwords: readonly string[]): boolean {
  return passwords.some((password) => text.includes(password));
}

export function bytesCarry(bytes: Uint8Array, passwords: readonly string[]): boolean {
  return passwords.length > 0 && byteWiseCarries(byteWise.decode(bytes), passwords);
}
