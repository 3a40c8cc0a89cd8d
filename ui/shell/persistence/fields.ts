// Small checks for values read back from storage, where anything may have been written: by an
// older version, by hand, or half by a full disk.

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

export function oneOf<T extends string>(choices: readonly T[], value: unknown): value is T {
  return (choices as readonly unknown[]).includes(value);
}

// The strings of a list, in order, without repeats; anything else is dropped.
export function stringList(value: unknown, { nonEmpty = false } = {}): string[] {
  if (!Array.isArray(value)) return [];
  return [...new Set(value.filter((item): item is string => typeof item === "string" && (!nonEmpty || item !== "")))];
}
