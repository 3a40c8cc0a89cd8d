// The one walk through a product's files, shared by the test census, the secret scan, the code
// measures, the repository audit and the publish checks, so that they all leave out the same
// folders and stop at the same cap.

import { readDir, readTextFiles } from "../shell/services";

export const walkIgnoredDirs: ReadonlySet<string> = new Set([
  "node_modules",
  ".git",
  "dist",
  "build",
  ".next",
  ".turbo",
  ".cache",
  "coverage",
  ".vercel",
  ".output",
  "target",
  ".svelte-kit",
  "out",
  "vendor",
  ".ssh",
  ".aws",
  ".gnupg",
  ".idea",
  ".vscode",
]);

// Entries counted per walk, files and folders alike, across every folder.
export const walkCap = 40000;

export type TreeVisitor = (relativePath: string, absolutePath: string) => void | Promise<void>;

export function isIgnoredDir(name: string): boolean {
  return walkIgnoredDirs.has(name);
}

// Reads of the files a walk visits, several in flight at once (each read is a round trip to the
// native side, and one at a time they made a scan of a few thousand files take seconds). `add`
// waits while `limit` tasks run; `results` keeps the order the tasks were added in, so what a
// reader makes of them does not depend on which read came back first. Tasks must not reject.
export function readsInFlight<T>(limit = 8) {
  const started: Promise<T>[] = [];
  const waiting: (() => void)[] = [];
  let running = 0;
  return {
    async add(task: () => Promise<T>): Promise<void> {
      while (running >= limit) await new Promise<void>((resolve) => waiting.push(resolve));
      running += 1;
      const result = task();
      started.push(result);
      void result.then(() => {
        running -= 1;
        waiting.shift()?.();
      });
    },
    results: (): Promise<T[]> => Promise.all(started),
  };
}

// The texts of files a walk visits, read many files to a call with a few calls in flight, and what
// `use` makes of each (null for a file that cannot be read), in the order the files were added.
export function batchedTextReads<T>(use: (text: string | null) => T, batchSize = 64, inFlight = 4) {
  const reads = readsInFlight<T[]>(inFlight);
  let paths: string[] = [];
  const send = async () => {
    if (paths.length === 0) return;
    const these = paths;
    paths = [];
    await reads.add(() =>
      readTextFiles(these).then(
        (texts) => these.map((_, i) => use(texts[i] ?? null)),
        () => these.map(() => use(null)),
      ),
    );
  };
  return {
    async add(path: string): Promise<void> {
      paths.push(path);
      if (paths.length >= batchSize) await send();
    },
    async results(): Promise<T[]> {
      await send();
      return (await reads.results()).flat();
    },
  };
}

// Depth-first in listing order; the visitor is awaited before the next entry. A folder that
// cannot be listed is skipped. Links are counted but neither entered nor visited: the readers
// behind the visitors (secret scan, audit, publish checks) must see only the product's own files,
// and a link could point anywhere the application may read, or back up the tree into a cycle.
// `onLink`, where given, is handed each link instead (what the build reads through one, say),
// and decides itself what to make of it.
export async function walkProjectTree(folder: string, visitor: TreeVisitor, onLink?: TreeVisitor): Promise<void> {
  const root = folder.replace(/\/+$/, "");
  let counted = 0;

  const walk = async (relative: string): Promise<boolean> => {
    let entries;
    try {
      entries = await readDir(relative ? `${root}/${relative}` : root);
    } catch {
      return true;
    }
    for (const entry of entries) {
      if (counted >= walkCap) return false;
      counted += 1;
      const path = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isSymlink) {
        if (onLink) await onLink(path, `${root}/${path}`);
        continue;
      }
      if (entry.isDirectory) {
        if (!isIgnoredDir(entry.name) && !(await walk(path))) return false;
      } else if (entry.isFile) {
        await visitor(path, `${root}/${path}`);
      }
    }
    return true;
  };

  await walk("");
}

// Where the link at `link` (a "/"-separated path in the product folder `root`) leads by its text
// alone: the path in the product, or null where it leads out of the product or to the folder
// itself. A ".." after a name is null too: the name could be a link, which the system follows
// before going up, so the names alone would not say where that ends. The path found is read
// with the reads that follow no link at any of its names, which refuse what these names cannot
// tell (a link on the way there, or at the end).
export function linkTargetInProduct(root: string, link: string, target: string): string | null {
  const folder = root.replace(/\/+$/, "");
  let names: string[];
  let relative = target;
  if (target.startsWith("/")) {
    if (!target.startsWith(`${folder}/`)) return null;
    names = [];
    relative = target.slice(folder.length + 1);
  } else names = link.split("/").slice(0, -1);
  let named = false;
  for (const name of relative.split("/")) {
    if (name === "" || name === ".") continue;
    if (name === "..") {
      if (named || names.pop() === undefined) return null;
    } else {
      names.push(name);
      named = true;
    }
  }
  return names.length === 0 ? null : names.join("/");
}

// File-name classes of the repository audit, matched against a file's own name.
export const secretFilePattern =
  /(^\.env($|\.)|\.(key|pem|p8|pkcs8|pkcs12|p12|p7b|p7c|pfx|keystore|jks|crt|cer|der|ovpn|asc|gpg|pgp)$|^id_(rsa|dsa|ecdsa|ed25519)|^\.?npmrc$|^\.netrc$|^\.pgpass$|^\.git-credentials$|^\.htpasswd$|(^|\.)credentials$|(^|[._-])secrets?($|[._-]))/i;
export const localArtifactPattern = /((^|\.)ds_store$|^thumbs\.db$|-kaynak\.zip$|^nirab-veri-.*\.json$|\.lock$)/i;
export const binaryFilePattern =
  /\.(png|jpe?g|gif|webp|avif|ico|bmp|svg|woff2?|ttf|otf|eot|mp[34]|wav|webm|mov|pdf|zip|gz|tar|exe|dll|bin|wasm|node|so|dylib|class|jar|ipa|apk)$/i;

export function isSecretOrArtifactName(name: string): boolean {
  return secretFilePattern.test(name) || localArtifactPattern.test(name);
}

export function isBinaryFileName(name: string): boolean {
  return binaryFilePattern.test(name);
}

export function hasNulByte(text: string): boolean {
  return text.includes("\0");
}
