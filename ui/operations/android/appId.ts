// The Android application id: chosen once and kept in `.nirab-appid`, because Play ties every
// later update to it. A Capacitor configuration that names its own valid id wins and is remembered.

import { readTextFile, writeTextFile } from "../../shell/services";

export const appIdFileName = ".nirab-appid";

export const javaKeywords: readonly string[] = [
  "abstract", "assert", "boolean", "break", "byte", "case", "catch", "char", "class", "const",
  "continue", "default", "do", "double", "else", "enum", "extends", "final", "finally", "float",
  "for", "goto", "if", "implements", "import", "instanceof", "int", "interface", "long", "native",
  "new", "package", "private", "protected", "public", "return", "short", "static", "strictfp", "super",
  "switch", "synchronized", "this", "throw", "throws", "transient", "try", "void", "volatile", "while",
  "true", "false", "null", "fun", "val", "var", "when", "object", "is", "in",
  "as", "by", "typealias", "typeof",
];

const appIdPattern = /^[A-Za-z][A-Za-z0-9_]*(?:\.[A-Za-z][A-Za-z0-9_]*)+$/;

export function isValidAppId(id: string): boolean {
  return appIdPattern.test(id);
}

export function appIdSegment(idea: string): string {
  const segment = idea.toLowerCase().replace(/[^a-z0-9]/g, "").replace(/^[0-9]+/, "").slice(0, 24);
  if (segment === "") return "app";
  return javaKeywords.includes(segment) ? `${segment}_` : segment;
}

export function randomHex(bytes: number): string {
  const values = crypto.getRandomValues(new Uint8Array(bytes));
  return Array.from(values, (value) => value.toString(16).padStart(2, "0")).join("");
}

export function generatedAppId(idea: string): string {
  return `dev.nirab.${appIdSegment(idea)}.u${randomHex(8)}`;
}

const capacitorFiles = ["capacitor.config.ts", "capacitor.config.js", "capacitor.config.json"];
const capacitorAppIdLine = /^\s*["']?appId["']?\s*:\s*(["'`])([^"'`]*)\1/m;

export function capacitorAppIdOf(text: string): string | null {
  for (const line of text.split("\n")) {
    const match = capacitorAppIdLine.exec(line);
    if (match && isValidAppId(match[2])) return match[2];
  }
  return null;
}

export interface AppIdFiles {
  read(path: string): Promise<string>;
  write(path: string, text: string): Promise<void>;
}

const productFiles: AppIdFiles = { read: readTextFile, write: (path, text) => writeTextFile(path, text) };

export async function resolveAppId(projectDir: string, idea: string, files: AppIdFiles = productFiles): Promise<string> {
  const folder = projectDir.replace(/\/+$/, "");
  const readOrEmpty = (name: string) => files.read(`${folder}/${name}`).catch(() => "");
  const storedText = (await readOrEmpty(appIdFileName)).trim();
  const stored = isValidAppId(storedText) ? storedText : null;
  let fromCapacitor: string | null = null;
  for (const name of capacitorFiles) {
    fromCapacitor = capacitorAppIdOf(await readOrEmpty(name));
    if (fromCapacitor) break;
  }
  const id = fromCapacitor ?? stored ?? generatedAppId(idea);
  if (id !== stored) {
    await files.write(`${folder}/${appIdFileName}`, `${id}\n`).catch(() => {
      // The id is still used for this run; the next run chooses the same Capacitor id or a new one.
    });
  }
  return id;
}
