// The read-only copy of a product's code that an investor may view in the browser: its own text
// files, small enough to read, with secrets blanked. Files that hold keys or signing material
// never enter it at all, whatever their content looks like, and neither does a file with a second
// hard link (it may be a file from outside the product under a harmless name). Nor do the files
// this application keeps in the product folder for the founder: the papers (the rehearsed
// investor's red flags, the pricing, what each paper cost), the application's own folder and
// notes, the store listing. They would go to the very investor they prepare the founder for, and
// the founder package travels as the share's document already. The spec and the changelog are
// the product's own description and stay. A snapshot in which any file still holds the upload
// keystore's passwords after the redaction is not made at all: the share is refused, naming it.
// The files are blanked together, off the page's thread, once the walk has chosen them.

import { isBinaryFileName, isIgnoredDir, isSecretOrArtifactName } from "../../agent/projectTree";
import { isSecretFile } from "../../agent/secretFiles";
import { changelogFileName, errorLogFile, specFileName } from "../../prompts/productFiles";
import { readDir, readTextFile } from "../../shell/services";
import { storeAssetsDir } from "../store/screenshots";
import { kindInText, leavingSecrets, secretFoundIn } from "../android/leavingPasswords";
import { redactTextsOffPage } from "./redactOffPage";

export interface SnapshotFile {
  path: string;
  content: string;
}

export interface CodeSnapshot {
  files: SnapshotFile[];
  fileCount: number;
  truncated: boolean;
}

export const codeSnapshotLimits = { maxFiles: 200, maxFileBytes: 100_000, maxTotalBytes: 1_500_000 } as const;

const utf8 = new TextEncoder();

// The application writes these at the top of the product folder: its papers (NIRAB-*.md, .json,
// .pdf), its own folder and files (.nirab/, .nirab-appid, the print pages .nirab-print-*), the
// build's error log and the store assets.
const applicationPaper = /^NIRAB-[A-Z0-9-]+\.(?:md|json|pdf|html?)$/i;
const productDescriptions = new Set([specFileName, changelogFileName].map((name) => name.toLowerCase()));

// On the path relative to the product folder (a folder's path for a folder).
export function isApplicationFile(relative: string): boolean {
  if (relative.includes("/")) return false;
  const name = relative.toLowerCase();
  if (name.startsWith(".nirab") || name === errorLogFile || name === storeAssetsDir) return true;
  return applicationPaper.test(relative) && !productDescriptions.has(name);
}

// On the path relative to the product folder.
export function isLeftOutOfSnapshot(relative: string): boolean {
  const name = relative.slice(relative.lastIndexOf("/") + 1);
  return isSecretOrArtifactName(name) || isBinaryFileName(name) || isSecretFile(relative) || isApplicationFile(relative);
}

// The limits are checked on the file that is read, which the read opens without following a
// link: a listed file swapped for a link (or another file's second name) before the read is
// refused, never read. A large file is not read into the page just to be dropped.
async function readSmallText(absolute: string): Promise<string | null> {
  try {
    const text = await readTextFile(absolute, { maxBytes: codeSnapshotLimits.maxFileBytes * 4, soleLink: true });
    return text.includes("\0") ? null : text;
  } catch {
    return null;
  }
}

// Depth first, entries of each folder in name order. Links are neither entered nor read: one
// could point at anything the application may read outside the product.
export async function collectCodeSnapshot(projectDir: string): Promise<CodeSnapshot> {
  const root = projectDir.replace(/\/+$/, "");
  const secrets = await leavingSecrets(root);
  const files: SnapshotFile[] = [];
  let total = 0;
  let truncated = false;

  const full = () => files.length >= codeSnapshotLimits.maxFiles || total >= codeSnapshotLimits.maxTotalBytes;

  const walk = async (relative: string): Promise<boolean> => {
    let entries;
    try {
      entries = await readDir(relative ? `${root}/${relative}` : root);
    } catch {
      return true;
    }
    entries.sort((a, b) => a.name.localeCompare(b.name));
    for (const entry of entries) {
      if (full()) {
        truncated = true;
        return false;
      }
      if (entry.isSymlink) continue;
      const path = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory) {
        if (!isIgnoredDir(entry.name) && !isApplicationFile(path) && !(await walk(path))) return false;
        continue;
      }
      if (!entry.isFile || isLeftOutOfSnapshot(path)) continue;
      const text = await readSmallText(`${root}/${path}`);
      if (text === null) continue;
      const size = utf8.encode(text).length;
      if (size > codeSnapshotLimits.maxFileBytes) continue;
      if (total + size > codeSnapshotLimits.maxTotalBytes) {
        truncated = true;
        return false;
      }
      total += size;
      // The file as it is: a secret the application holds is refused, not left to the redaction.
      const carried = kindInText(text, secrets);
      if (carried) throw secretFoundIn(carried, path);
      files.push({ path, content: text });
    }
    return true;
  };

  await walk("");
  const redacted = await redactTextsOffPage(files.map((file) => file.content));
  return { files: files.map((file, at) => ({ path: file.path, content: redacted[at] })), fileCount: files.length, truncated };
}
