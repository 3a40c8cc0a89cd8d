// The idea the founder typed on the home view, kept across restarts until it becomes a product or
// the founder starts over: a first run often stops at a missing agent or node, and the founder
// closes the application to install it. Stored the way the persisted stores write their state,
// `{ state: { idea }, version }`, so a later shape can migrate from this one.

import { isPlainObject } from "../shell/persistence/fields";
import { readStoredJson, removeStored, writeStored } from "../shell/persistence/savedStorage";

export const ideaDraftKey = "nirab.ideaDraft";
export const ideaDraftVersion = 1;

// The stored idea; an empty text for nothing stored or anything that is not this shape.
export function loadIdeaDraft(): string {
  const stored = readStoredJson(ideaDraftKey);
  if (!isPlainObject(stored) || stored.version !== ideaDraftVersion || !isPlainObject(stored.state)) return "";
  const idea = stored.state.idea;
  return typeof idea === "string" ? idea : "";
}

// An idea of only blanks is no draft: the entry goes.
export function saveIdeaDraft(idea: string): void {
  if (idea.trim() === "") removeStored(ideaDraftKey);
  else writeStored(ideaDraftKey, JSON.stringify({ state: { idea }, version: ideaDraftVersion }));
}

export function clearIdeaDraft(): void {
  removeStored(ideaDraftKey);
}
