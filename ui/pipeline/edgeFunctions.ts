// A product's Supabase edge functions as the service deploys them: which folders count, how large
// they may be, which of them answer without a signed-in user, and which secrets they read.

import { readDir, readTextFile } from "../shell/services";
import { stripJsComments } from "./secretScan";

export const edgeFunctionLimits = {
  maxFunctions: 20,
  maxFunctionBytes: 524_288,
  maxTotalBytes: 2_097_152,
} as const;

export const functionsFolder = "supabase/functions";

// The platform supplies variables of these prefixes itself; the founder never enters them.
export const platformSecretPrefixes = ["SUPABASE_", "SB_", "DENO_"] as const;

// The product's published address, written by the application at every publish (payment returns
// go only there); the founder never enters it either.
export const appAddressSecret = "NIRAB_APP_URL";

export interface EdgeFunction {
  slug: string;
  code: string;
  verifyJwt: boolean;
}

export function isValidFunctionName(name: string): boolean {
  return /^[A-Za-z0-9](?:[A-Za-z0-9_-]{0,54}[A-Za-z0-9])?$/.test(name);
}

// A function marks itself public with a line of its own: "// @nirab-public".
export function isPublicFunction(source: string): boolean {
  return /^[ \t]*\/\/[ \t]*@nirab-public[ \t]*$/m.test(source);
}

const encoder = new TextEncoder();

export function utf8Size(text: string): number {
  return encoder.encode(text).length;
}

const envRead = /Deno\.env\.get\(\s*(['"`])([A-Z][A-Z0-9_]{1,62})\1\s*\)/g;

// Comments are removed the string-aware way: an address in quotes ("https://api.stripe.com")
// must not swallow a read that follows it on the same line.
export function secretNamesIn(code: string): string[] {
  const names = new Set<string>();
  for (const match of stripJsComments(code).matchAll(envRead)) {
    const name = match[2];
    if (name !== appAddressSecret && !platformSecretPrefixes.some((prefix) => name.startsWith(prefix))) names.add(name);
  }
  return [...names];
}

function sorted(names: Iterable<string>): string[] {
  return [...new Set(names)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

async function functionFolders(projectDir: string) {
  const entries = await readDir(`${projectDir.replace(/\/+$/, "")}/${functionsFolder}`);
  // A linked folder is not the product's own code; it could point anywhere the application may read.
  return entries.filter((entry) => entry.isDirectory && !entry.isSymlink && isValidFunctionName(entry.name));
}

function indexPath(projectDir: string, name: string): string {
  return `${projectDir.replace(/\/+$/, "")}/${functionsFolder}/${name}/index.ts`;
}

// What a deploy sends, within the service's limits: at most 20 functions, none over 512 KiB, and
// no more than 2 MiB in all (collection stops at the function that would pass it).
export async function collectEdgeFunctions(projectDir: string): Promise<EdgeFunction[]> {
  let folders;
  try {
    folders = await functionFolders(projectDir);
  } catch {
    return [];
  }
  const collected: EdgeFunction[] = [];
  const taken = new Set<string>();
  let total = 0;
  for (const folder of folders) {
    if (collected.length >= edgeFunctionLimits.maxFunctions) break;
    if (taken.has(folder.name)) continue;
    let code: string;
    try {
      code = await readTextFile(indexPath(projectDir, folder.name));
    } catch {
      continue;
    }
    const size = utf8Size(code);
    if (code.trim() === "" || size > edgeFunctionLimits.maxFunctionBytes) continue;
    if (total + size > edgeFunctionLimits.maxTotalBytes) break;
    collected.push({ slug: folder.name, code, verifyJwt: !isPublicFunction(code) });
    taken.add(folder.name);
    total += size;
  }
  return collected;
}

export function requiredSecretsOf(functions: readonly EdgeFunction[]): string[] {
  return sorted(functions.flatMap((fn) => secretNamesIn(fn.code)));
}

// Every function folder counts here, without the deploy limits: the founder is asked for every
// secret the code reads.
export async function listRequiredSecrets(projectDir: string): Promise<string[]> {
  let folders;
  try {
    folders = await functionFolders(projectDir);
  } catch {
    return [];
  }
  const names: string[] = [];
  for (const folder of folders) {
    try {
      names.push(...secretNamesIn(await readTextFile(indexPath(projectDir, folder.name))));
    } catch {
      // An unreadable source reads no secret.
    }
  }
  return sorted(names);
}

export function isPaymentSecret(name: string): boolean {
  return /^(?:STRIPE_|IYZICO_|IYZIPAY_)/.test(name);
}
