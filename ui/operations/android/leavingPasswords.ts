// The upload keystore's passwords never leave the machine. The product's signing files hold them
// (`keystorePasswords`), and those files never leave; but an agent led by a visitor's error text,
// or the product's own code, may have copied the passwords into any other file of the product: a
// source file the build bundles into the published site, a file the GitHub export commits, one
// the source zip or the investor's code snapshot takes along. So before any of these leaves, the
// password texts themselves are looked for in every file that would go (the built site's files
// for a publish, every commit the push sends), and a find stops it, naming the file.

import { namedFailure } from "../../agent/errors";
import { runTimed } from "../../agent/timedProcess";
import { readTextFile } from "../../shell/services";
import { cutText } from "../../shell/text";
import { inertText } from "../audit/repoText";
import { keystorePasswords } from "./signing";

export const signingPasswordsFound = "signing-passwords-found";

// The passwords the application makes are 32 characters. A shorter one (a keystore an agent made
// itself with "password" or "android") is a word the product's own code holds anyway: looking for
// it would stop every publish of a product with a sign-in form.
export const searchedPasswordMinLength = 12;
export const passwordSearchTimeoutMs = 300_000;
// Paths handed to one grep: well below any argument-list limit, whatever the names.
const searchBatch = 500;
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

export function textCarries(text: string, passwords: readonly string[]): boolean {
  return passwords.some((password) => text.includes(password));
}

// Bytes are read one character each (any byte sequence decodes, a byte to a character), and so are
// the passwords' own bytes: a password is found wherever its bytes are, in a text file or not.
const byteWise = new TextDecoder("latin1");
const utf8 = new TextEncoder();

export function bytesCarry(bytes: Uint8Array, passwords: readonly string[]): boolean {
  if (passwords.length === 0) return false;
  const text = byteWise.decode(bytes);
  return passwords.some((password) => text.includes(byteWise.decode(utf8.encode(password))));
}

// The first of the files (paths relative to `folder`) that holds a password, found by grep reading
// them from disk: a source tree of 100 MiB is never read into the page. The passwords reach grep
// on its standard input, never on a command line every user of the machine can read.
export async function firstFileCarrying(folder: string, paths: readonly string[], passwords: readonly string[]): Promise<string | null> {
  if (passwords.length === 0) return null;
  for (let at = 0; at < paths.length; at += searchBatch) {
    const result = await runTimed("grep", ["--files-with-matches", "--null", "--fixed-strings", "--text", "--no-messages", "--file=-", "--", ...paths.slice(at, at + searchBatch)], {
      cwd: folder,
      stdin: `${passwords.join("\n")}\n`,
      timeoutMs: passwordSearchTimeoutMs,
    });
    if (result.timedOut) throw new Error("the search for the signing passwords timed out");
    const found = result.stdout.split("\0").find((name) => name !== "");
    if (found) return found;
    // 1: none in this batch; anything else (a file that could not be read) leaves the files unchecked.
    if (result.code !== 1) throw new Error(`grep exited ${result.code} searching for the signing passwords`);
  }
  return null;
}
