// Combines the area files of each language into one dictionary (./turkish.ts, ./english.ts). A new
// area adds its own `tr/<area>.ts` and `en/<area>.ts`; nothing here needs editing. Each language is
// a chunk of its own, loaded when first used: the first screen needs the founder's language only.

import type { DictionaryArea } from "./types";

export type AreaModules = Record<string, { default: DictionaryArea }>;

export type Dictionary = Record<string, DictionaryArea[string]>;

// Areas may share a group (the workspace's `build` texts are spread over the files of its tabs
// and panels), but two areas defining the same text or sub-group would silently overwrite each
// other: refuse it.
export function combineAreas(modules: AreaModules): Dictionary {
  const combined: Record<string, unknown> = {};
  const owner = new Map<string, string>();
  const isGroup = (value: unknown): value is Record<string, unknown> =>
    typeof value === "object" && value !== null && !Array.isArray(value);
  const merge = (into: Record<string, unknown>, from: Record<string, unknown>, prefix: string, file: string) => {
    for (const [key, value] of Object.entries(from)) {
      const keyPath = prefix ? `${prefix}.${key}` : key;
      const existing = into[key];
      // A group both areas add to is merged key by key; anything else may have one owner only.
      if (isGroup(existing) && isGroup(value) && !owner.has(keyPath)) {
        merge(existing, value, keyPath, file);
        continue;
      }
      if (key in into) {
        const first = owner.get(keyPath) ?? [...owner.entries()].find(([name]) => name.startsWith(`${keyPath}.`))?.[1];
        throw new Error(`text "${keyPath}" is defined by both ${first} and ${file}`);
      }
      into[key] = isGroup(value) ? merge({}, value, keyPath, file) : value;
      if (!isGroup(value)) owner.set(keyPath, file);
    }
    return into;
  };
  for (const file of Object.keys(modules).sort()) merge(combined, modules[file].default as Record<string, unknown>, "", file);
  return combined as Dictionary;
}

export type DictionaryLanguage = "tr" | "en";

const loaders: Record<DictionaryLanguage, () => Promise<{ dictionary: Dictionary }>> = {
  tr: () => import("./turkish"),
  en: () => import("./english"),
};

export async function loadDictionary(language: DictionaryLanguage): Promise<Dictionary> {
  return (await loaders[language]()).dictionary;
}
