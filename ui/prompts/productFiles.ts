// Files the application and the agent share inside a product folder: the spec and changelog the
// agent keeps, the backend address file, and the migrations. Readers never fail: a missing or
// unreadable file reads as empty. Migrations reach the live database, so only regular files with
// plain names are ever read; a link planted in the folder could otherwise send any file the
// application can read (outside the product too) to the backend.

import { lstat, readDir, readTextFile, writeTextFile } from "../shell/services";

export const specFileName = "NIRAB-SPEC.md";
export const changelogFileName = "NIRAB-CHANGELOG.md";
export const envFileName = ".env.local";
// What a failed backend set-up left for whoever looks into it.
export const errorLogFile = "nirab-error.log";
export const migrationsFolder = "supabase/migrations";

function join(folder: string, name: string): string {
  return `${folder.replace(/\/+$/, "")}/${name}`;
}

export async function writeEnvLocal(folder: string, backend: { url: string; anonKey: string }): Promise<void> {
  await writeTextFile(
    join(folder, envFileName),
    `VITE_SUPABASE_URL=${backend.url}\nVITE_SUPABASE_ANON_KEY=${backend.anonKey}\n`,
  );
}

export async function readEnvSupabaseUrl(folder: string): Promise<string | null> {
  let text: string;
  try {
    text = await readTextFile(join(folder, envFileName));
  } catch {
    return null;
  }
  const match = /^VITE_SUPABASE_URL=(.+)$/m.exec(text);
  const value = match?.[1].trim();
  return value ? value : null;
}

export function isSafeMigrationName(name: string): boolean {
  return name.endsWith(".sql") && !/[/\\\0\n\r]/.test(name) && !name.includes("..");
}

async function isRegularFile(path: string): Promise<boolean> {
  try {
    const info = await lstat(path);
    return info.isFile && !info.isSymlink;
  } catch {
    return false;
  }
}

function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

async function isRealFolder(path: string): Promise<boolean> {
  try {
    const info = await lstat(path);
    return info.isDirectory && !info.isSymlink;
  } catch {
    return false;
  }
}

// Both levels of the migrations folder must be real folders, not links to somewhere else.
async function migrationsFolderIsReal(folder: string): Promise<boolean> {
  return (await isRealFolder(join(folder, "supabase"))) && (await isRealFolder(join(folder, migrationsFolder)));
}

export async function listMigrations(folder: string): Promise<string[]> {
  if (!(await migrationsFolderIsReal(folder))) return [];
  let entries;
  try {
    entries = await readDir(join(folder, migrationsFolder));
  } catch {
    return [];
  }
  return entries
    .filter((entry) => entry.isFile && !entry.isSymlink && !entry.isDirectory && entry.name.endsWith(".sql"))
    .map((entry) => entry.name)
    .sort(byCodeUnits);
}

// The migrations as sent to the backend, with the names of exactly the files read, so that only
// those are recorded as applied (a skipped unsafe or unreadable file must be sent later).
export async function readMigrationFiles(folder: string, names: readonly string[]): Promise<{ names: string[]; sql: string }> {
  const safe = names.filter(isSafeMigrationName).sort(byCodeUnits);
  if (safe.length === 0 || !(await migrationsFolderIsReal(folder))) return { names: [], sql: "" };
  const read: string[] = [];
  const texts: string[] = [];
  for (const name of safe) {
    const path = join(folder, `${migrationsFolder}/${name}`);
    // Checked again at read time: the listing may be older than the folder's contents.
    if (!(await isRegularFile(path))) continue;
    try {
      texts.push(await readTextFile(path));
      read.push(name);
    } catch {
      // An unreadable migration is skipped; the others still apply.
    }
  }
  return { names: read, sql: texts.join("\n").trim() };
}

export async function readMigrations(folder: string, names: readonly string[]): Promise<string> {
  return (await readMigrationFiles(folder, names)).sql;
}

export async function readAllMigrations(folder: string): Promise<string> {
  return readMigrations(folder, await listMigrations(folder));
}

const skippedFolders = new Set(["node_modules", ".git"]);

// The application replaces a file it writes through a temporary file beside it, ".<name>.XXXXXX",
// renamed over the file when complete: one found in its own folder (`.nirab`) or beside one of its
// NIRAB-* files is a write caught midway, none of the product's files.
const temporaryName = /^\.(.+)\.[A-Za-z0-9]{6}$/;

export function isApplicationTemporary(path: string): boolean {
  const slash = path.lastIndexOf("/");
  const name = path.slice(slash + 1);
  const of = temporaryName.exec(name)?.[1];
  if (of === undefined) return false;
  return path.slice(0, slash + 1) === ".nirab/" || (slash < 0 && of.startsWith("NIRAB-"));
}

// What a product contains, for prompts that show it to the agent: depth-first in listing order.
// Linked folders are not followed, so a link cycle cannot make the walk endless.
export async function listProjectFiles(folder: string, limit = 80): Promise<string> {
  return (await listProjectFilePaths(folder, limit)).join("\n");
}

// The same walk, one path an entry: a name may itself hold a line break.
export async function listProjectFilePaths(folder: string, limit = 80): Promise<string[]> {
  const found: string[] = [];
  const walk = async (relative: string): Promise<void> => {
    let entries;
    try {
      entries = await readDir(relative ? join(folder, relative) : folder);
    } catch {
      return;
    }
    for (const entry of entries) {
      if (found.length >= limit) return;
      const path = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory && !entry.isSymlink) {
        if (!skippedFolders.has(entry.name)) await walk(path);
      } else if (!entry.isDirectory && !isApplicationTemporary(path)) {
        found.push(`./${path}`);
      }
    }
  };
  if (limit > 0) await walk("");
  return found;
}

export async function readProductFile(folder: string, name: string): Promise<string> {
  try {
    return (await readTextFile(join(folder, name))).trim();
  } catch {
    return "";
  }
}

export function readSpecFile(folder: string): Promise<string> {
  return readProductFile(folder, specFileName);
}

export function readChangelogFile(folder: string): Promise<string> {
  return readProductFile(folder, changelogFileName);
}
