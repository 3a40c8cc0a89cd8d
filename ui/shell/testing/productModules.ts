// The interface's modules as its structural tests read them: every TypeScript file below ui/
// (node_modules aside), by its path below ui/, and whether a file is test code.

import { readdirSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const uiRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export const floors = ["app", "workspace", "operations", "pipeline", "prompts", "agent", "account", "projects", "shell", "i18n"];

export function sourceFiles(dir: string = uiRoot, into: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    if (name === "node_modules") continue;
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) sourceFiles(full, into);
    else if (/\.tsx?$/.test(name) && !name.endsWith(".d.ts")) into.push(path.relative(uiRoot, full));
  }
  return into;
}

export const isTestCode = (file: string) => /\.test\.tsx?$/.test(file) || file.split(path.sep).includes("testing");
