// The projects list as read back from local storage. One damaged record (a null, a list where a
// record belongs, a field of the wrong type) must not take the whole interface down at every
// start: a record without its id, idea or product folder is dropped, a known field of the wrong
// shape is dropped from its record (its reader applies the default), and the rest stays.

import { isFiniteNumber, isPlainObject, oneOf, stringList } from "../shell/persistence/fields";
import type { Feature, ProjectRecord } from "./projectsStore";

const textOrNull = (value: unknown) => value === null || typeof value === "string";
const isBoolean = (value: unknown) => typeof value === "boolean";
const isText = (value: unknown) => typeof value === "string";
const choiceOrNull =
  <T extends string>(choices: readonly T[]) =>
  (value: unknown) =>
    value === null || oneOf(choices, value);

// The optional fields: each either passes its check or is left out.
const optionalChecks: Record<string, (value: unknown) => boolean> = {
  kind: (value) => value === "audit",
  spec: textOrNull,
  summary: textOrNull,
  testStatus: choiceOrNull(["pass", "fail", "skipped"] as const),
  regressionSignal: choiceOrNull(["ok", "hollow"] as const),
  reviewVerdict: (value) => oneOf(["clean", "issues", "unknown"] as const, value),
  reviewSummary: isText,
  reviewSeverity: choiceOrNull(["critical", "high", "low"] as const),
  costUsd: isFiniteNumber,
  createdAt: isFiniteNumber,
  specUpdatedAt: isFiniteNumber,
  hasBackend: isBoolean,
  hasStorage: isBoolean,
  hasPayments: isBoolean,
  isPwa: isBoolean,
  isMultiplayer: isBoolean,
  isAdmin: isBoolean,
  deployUrl: isText,
  deployStale: isBoolean,
  edgePayments: isBoolean,
  shipGateOverride: (value) => oneOf(["security", "test"] as const, value),
  runnableHold: (value) =>
    isPlainObject(value) &&
    Array.isArray(value.files) &&
    value.files.every(isText) &&
    textOrNull(value.healFlow ?? null) &&
    (value.reason === undefined || oneOf(["sandbox", "packages"] as const, value.reason)),
};

function features(value: unknown): Feature[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (item): item is Feature => isPlainObject(item) && typeof item.name === "string" && oneOf(["done", "planned"] as const, item.status),
  );
}

export function storedProjectRecord(value: unknown): ProjectRecord | null {
  if (!isPlainObject(value)) return null;
  const { id, idea, projectDir } = value;
  if (typeof id !== "string" || id === "" || typeof idea !== "string" || typeof projectDir !== "string" || projectDir === "") return null;
  // Fields this version does not know stay as they are: nothing here reads them.
  const record: Record<string, unknown> = { ...value };
  for (const [field, fits] of Object.entries(optionalChecks)) if (field in record && !fits(record[field])) delete record[field];
  if ("features" in record) record.features = features(record.features);
  for (const field of ["appliedMigrations", "providedSecrets"]) if (field in record) record[field] = stringList(record[field]);
  if ("healLog" in record) record.healLog = Array.isArray(record.healLog) ? record.healLog.filter(isFiniteNumber) : [];
  return record as unknown as ProjectRecord;
}

export interface ReadProjects {
  // The valid records in their stored order; of two with the same id the first (newer) one stays.
  records: ProjectRecord[];
  // What cannot be read as records: every item that is not a valid record (of two with the same
  // id, the second is a readable older copy, not counted here), or the whole value when it is
  // not a list at all.
  unreadable: unknown[];
}

// One pass over the stored list: at start-up the code that reads it runs cold, and a list of a
// thousand products read twice showed in the first frame.
export function readStoredProjects(value: unknown): ReadProjects {
  if (value === null || value === undefined) return { records: [], unreadable: [] };
  if (!Array.isArray(value)) return { records: [], unreadable: [value] };
  const seen = new Set<string>();
  const records: ProjectRecord[] = [];
  const unreadable: unknown[] = [];
  for (const item of value) {
    const record = storedProjectRecord(item);
    if (!record) unreadable.push(item);
    else if (!seen.has(record.id)) {
      seen.add(record.id);
      records.push(record);
    }
  }
  return { records, unreadable };
}
