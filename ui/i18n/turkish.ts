// The Turkish dictionary: every area file of tr/, combined.

import { combineAreas, type AreaModules } from "./dictionaries";

export const areas: AreaModules = import.meta.glob("./tr/*.ts", { eager: true });
export const dictionary = combineAreas(areas);
