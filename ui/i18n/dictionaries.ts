// Combines the area files of each language into one dictionary. A new area adds its own
// `tr/<area>.ts` and `en/<area>.ts`; nothing here needs editing.

import type { DictionaryArea } from "./types";

type AreaModules = Record<string, { default: DictionaryArea }>;

const turkishAreas = import.meta.glob<{ default: DictionaryArea }>("./tr/*.ts", { eager: true });
const englishAreas = import.meta.glob<{ default: DictionaryArea }>("./en/*.ts", { eager: true });

export type Dictionary = Record<string, DictionaryArea[string]>;

// Two areas defining the same group would silently overwrite each other's texts: refuse it.
export function combineAreas(modules: AreaModules): Dictionary {
  const combined: Dictionary = {};
  const owner: Record<string, string> = {};
  for (const file of Object.keys(modules).sort()) {
    const area = modules[file].default;
    for (const [group, value] of Object.entries(area)) {
      if (group in combined) {
        throw new Error(`text group "${group}" is defined by both ${owner[group]} and ${file}`);
      }
      combined[group] = value;
      owner[group] = file;
    }
  }
  return combined;
}

export const dictionaryAreas = { tr: turkishAreas, en: englishAreas } as const;

export const dictionaries = {
  tr: combineAreas(turkishAreas),
  en: combineAreas(englishAreas),
} as const;
