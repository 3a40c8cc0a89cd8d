// Small checks for values read back from storage or from the service, where anything may have
// been written: by an older version, by hand, half by a full disk, or by a service that answers
// more than it should. Each check asks for the range the value's use needs, not only its type: a
// time a `Date` cannot hold makes every date format throw, and a number of 1e300 or a text of
// millions of characters is a number or a text all the same.

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

// A `Date` holds 100,000,000 days either side of 1970 and no more.
export const maxDateMs = 8.64e15;

// Milliseconds since 1970 that a `Date` can hold and a date format can therefore show.
export function isTimeMs(value: unknown): value is number {
  return isFiniteNumber(value) && Math.abs(value) <= maxDateMs;
}

// A number of things: a whole number, not negative, exact (a safe integer).
export function isCount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

// An amount of money: finite and not negative.
export function isCost(value: unknown): value is number {
  return isFiniteNumber(value) && value >= 0;
}

// A text of at most `max` UTF-16 units.
export function isTextWithin(value: unknown, max: number): value is string {
  return typeof value === "string" && value.length <= max;
}

export function oneOf<T extends string>(choices: readonly T[], value: unknown): value is T {
  return (choices as readonly unknown[]).includes(value);
}

export interface StringListOptions {
  nonEmpty?: boolean;
  // Longer members are dropped; the list keeps its first `maxItems` members.
  maxLength?: number;
  maxItems?: number;
}

// The strings of a list, in order, without repeats; anything else is dropped.
export function stringList(value: unknown, { nonEmpty = false, maxLength = Infinity, maxItems = Infinity }: StringListOptions = {}): string[] {
  if (!Array.isArray(value)) return [];
  const kept = new Set<string>();
  for (const item of value) {
    if (kept.size >= maxItems) break;
    if (typeof item === "string" && (!nonEmpty || item !== "") && item.length <= maxLength) kept.add(item);
  }
  return [...kept];
}
