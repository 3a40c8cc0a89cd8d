// The English dictionary: every area file of en/, combined.

import { combineAreas, type AreaModules } from "./dictionaries";

export const areas: AreaModules = import.meta.glob("./en/*.ts", { eager: true });
export const dictionary = combineAreas(areas);
