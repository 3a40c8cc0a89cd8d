// The projects list as read back from local storage. One damaged record (a null, a list where a
// record belongs, a field of the wrong type or out of its range) must not take the whole
// interface down at every start: a record without a usable id, idea or product folder, or one
// whose id an earlier record holds, is left out (the store keeps it aside), a known field that
// does not fit is dropped from its record (its reader applies the default), a list keeps its
// members that fit, and the rest stays.
//
// A field fits when its use can take it: a time a `Date` can hold (the list formats it), a cost
// that is a finite amount and not negative, texts and lists of a bounded size. The bounds lie far
// above anything this application writes: an idea or a spec of a million characters would not fit
// in the agent's prompt, so no built product has one.

import { isCost, isPlainObject, isTextWithin, isTimeMs, oneOf, stringList } from "../shell/persistence/fields";
import { undoBlocks, type Feature, type ProjectRecord } from "./projectsStore";

export const storedRecordLimits = {
  // A product id (a UUID) and the id of an import.
  idChars: 200,
  // A path on this system.
  pathChars: 4096,
  // The live address.
  addressChars: 2048,
  // The idea, the spec, the summaries.
  textChars: 1_000_000,
  // One name in a list: a feature, a migration file, a secret, a held file.
  nameChars: 4096,
  // Lists of names and features.
  listItems: 10_000,
  healLog: 200,
  // The errors one heal takes on.
  healTargets: 3,
} as const;

const limits = storedRecordLimits;

const isBoolean = (value: unknown) => typeof value === "boolean";
const text = (max: number) => (value: unknown) => isTextWithin(value, max);
const textOrNull = (max: number) => (value: unknown) => value === null || isTextWithin(value, max);
const choiceOrNull =
  <T extends string>(choices: readonly T[]) =>
  (value: unknown) =>
    value === null || oneOf(choices, value);

const isDigest = (value: unknown) => typeof value === "string" && /^[0-9a-f]{64}$/.test(value);

// What a held heal kept of the files before it: a copy's digest, a link's own text.
function isHeldEntry(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  if (value.kind === "file") return isDigest(value.digest);
  if (value.kind === "link")
    return (
      isTextWithin(value.target, limits.pathChars) &&
      (value.digest === undefined || isDigest(value.digest)) &&
      (value.named === undefined || isTextWithin(value.named, limits.pathChars))
    );
  return value.kind === "unknown";
}

function isHeldSaved(value: unknown): boolean {
  return isPlainObject(value) && Object.keys(value).length <= limits.listItems && Object.values(value).every(isHeldEntry);
}

// Why an undo left each file: only the reasons the page can say.
function isUnplaced(value: unknown): boolean {
  return isPlainObject(value) && Object.keys(value).length <= limits.listItems && Object.values(value).every((why) => oneOf(undoBlocks, why));
}

// A held heal's list of files is cut to its bound, not the hold dropped for a long list: without
// the hold, what it holds would run unasked.
function heldFiles(value: unknown): unknown {
  if (!isPlainObject(value) || !Array.isArray(value.files) || !value.files.every((file) => typeof file === "string")) return undefined;
  if (!textOrNull(limits.nameChars)(value.healFlow ?? null)) return undefined;

  const hold: Record<string, unknown> = { ...value, files: stringList(value.files, { maxLength: limits.pathChars, maxItems: limits.listItems }) };
  // A hold whose record of what was there before cannot be read stays a hold, without its undo;
  // one whose reason is unknown stays a hold too, as one for its files.
  if ("saved" in hold && !isHeldSaved(hold.saved)) delete hold.saved;
  if ("reason" in hold && !oneOf(["sandbox", "packages"] as const, hold.reason)) delete hold.reason;
  if ("by" in hold && !oneOf(["background", "founder", "report"] as const, hold.by)) delete hold.by;
  if ("unplaced" in hold && !isUnplaced(hold.unplaced)) delete hold.unplaced;
  return hold;
}

// What an undo put back: only what the product's page reads of it.
function isHealUndone(value: unknown): boolean {
  if (!isPlainObject(value) || !textOrNull(limits.nameChars)(value.healFlow ?? null)) return false;
  return Array.isArray(value.files) && value.files.length <= limits.listItems && value.files.every((file) => isTextWithin(file, limits.pathChars));
}

// A saved heal failure: what the health panel tells of it. A plan that does not fit is dropped
// (the failure stays, without its retry); a failure without its flow, cause or owner is dropped.
function healFailure(value: unknown): unknown {
  if (!isPlainObject(value) || !isTextWithin(value.flow, limits.nameChars) || !isTextWithin(value.error, limits.textChars)) return undefined;
  if (!oneOf(["background", "founder"] as const, value.by)) return undefined;
  const failure: Record<string, unknown> = { flow: value.flow, error: value.error, by: value.by };
  if (isHealPlan(value.plan)) failure.plan = value.plan;
  return failure;
}

function isHealPlan(value: unknown): boolean {
  if (!isPlainObject(value) || typeof value.auto !== "boolean" || !isCost(value.estimateUsd) || !isTextWithin(value.signature, limits.textChars)) return false;
  const { targets } = value;
  return (
    Array.isArray(targets) &&
    targets.length > 0 &&
    targets.length <= limits.healTargets &&
    targets.every(
      (target) =>
        isPlainObject(target) &&
        isTextWithin(target.flow, limits.nameChars) &&
        isTextWithin(target.message, limits.textChars) &&
        typeof target.count === "number" &&
        Number.isSafeInteger(target.count) &&
        target.count > 0,
    )
  );
}

// The optional fields: each either passes its check or is left out. The first group is what a
// card of the products list shows (and whether the product waits for the founder), checked before
// the first screen; the rest only once that screen stands.
const listChecks: Record<string, (value: unknown) => boolean> = {
  kind: (value) => value === "audit",
  testStatus: choiceOrNull(["pass", "fail", "skipped"] as const),
  createdAt: isTimeMs,
  deployUrl: text(limits.addressChars),
  deployStale: isBoolean,
  healUndone: isHealUndone,
};

const laterChecks: Record<string, (value: unknown) => boolean> = {
  spec: textOrNull(limits.textChars),
  summary: textOrNull(limits.textChars),
  testFailingLine: text(limits.nameChars),
  regressionSignal: choiceOrNull(["ok", "hollow"] as const),
  reviewVerdict: (value) => oneOf(["clean", "issues", "unknown", "failed"] as const, value),
  reviewSummary: text(limits.textChars),
  reviewSeverity: choiceOrNull(["critical", "high", "low"] as const),
  costUsd: isCost,
  specUpdatedAt: isTimeMs,
  hasBackend: isBoolean,
  hasStorage: isBoolean,
  hasPayments: isBoolean,
  isPwa: isBoolean,
  isMultiplayer: isBoolean,
  isAdmin: isBoolean,
  edgePayments: isBoolean,
  shipGateOverride: (value) => oneOf(["security", "test"] as const, value),
};

function features(value: unknown): Feature[] {
  if (!Array.isArray(value)) return [];
  const kept: Feature[] = [];
  for (const item of value) {
    if (kept.length >= limits.listItems) break;
    if (isPlainObject(item) && isTextWithin(item.name, limits.nameChars) && oneOf(["done", "planned"] as const, item.status)) kept.push(item as unknown as Feature);
  }
  return kept;
}

// The newest entries a `Date` can hold, in their order.
function healLog(value: unknown): number[] {
  return Array.isArray(value) ? value.filter(isTimeMs).slice(-limits.healLog) : [];
}

// The fields in `checks` that do not fit, left out of a copy of `record`; `record` itself when
// all fit (a record read back is nobody else's, and most records have nothing to drop).
function withoutMisfits(record: Record<string, unknown>, checks: Record<string, (value: unknown) => boolean>): Record<string, unknown> {
  let kept = record;
  for (const field in checks) {
    if (!(field in record) || checks[field](record[field])) continue;
    if (kept === record) kept = { ...record };
    delete kept[field];
  }
  return kept;
}

// What the products list needs of a stored record: an id, an idea and a product folder, and the
// fields a card shows, each fitting or left out. Fields this version does not know stay as they
// are: nothing here reads them.
export function storedListRecord(value: unknown): ProjectRecord | null {
  if (!isPlainObject(value)) return null;
  const { id, idea, projectDir } = value;
  if (!isTextWithin(id, limits.idChars) || id === "" || !isTextWithin(idea, limits.textChars)) return null;
  if (!isTextWithin(projectDir, limits.pathChars) || projectDir === "") return null;
  const record = withoutMisfits(value, listChecks);
  if (!("runnableHold" in record)) return record as unknown as ProjectRecord;
  // A held product shows as held on its card.
  const hold = heldFiles(record.runnableHold);
  const copy: Record<string, unknown> = { ...record };
  if (hold === undefined) delete copy.runnableHold;
  else copy.runnableHold = hold;
  return copy as unknown as ProjectRecord;
}

const namesOf = (value: unknown) => stringList(value, { maxLength: limits.nameChars, maxItems: limits.listItems });

// The rest of the checks, on a record `storedListRecord` answered: every other known field that
// does not fit is left out, and each list keeps its members that fit. The same record when
// nothing had to change.
export function completeStoredRecord(listed: ProjectRecord): ProjectRecord {
  let record = withoutMisfits(listed as unknown as Record<string, unknown>, laterChecks);
  const replace = (field: string, value: unknown) => {
    if (record === (listed as unknown)) record = { ...record };
    record[field] = value;
  };
  if ("features" in record) {
    const kept = features(record.features);
    if (!Array.isArray(record.features) || kept.length !== record.features.length) replace("features", kept);
  }
  for (const field of ["appliedMigrations", "providedSecrets"]) {
    if (!(field in record)) continue;
    const kept = namesOf(record[field]);
    if (!Array.isArray(record[field]) || kept.length !== (record[field] as unknown[]).length) replace(field, kept);
  }
  if ("healLog" in record) {
    const kept = healLog(record.healLog);
    if (!Array.isArray(record.healLog) || kept.length !== record.healLog.length) replace("healLog", kept);
  }
  if ("healFailure" in record) {
    const failure = healFailure(record.healFailure);
    if (JSON.stringify(failure) !== JSON.stringify(record.healFailure)) {
      replace("healFailure", failure);
      if (failure === undefined) delete record.healFailure;
    }
  }
  return record as unknown as ProjectRecord;
}

// A stored record with every check applied at once.
export function storedProjectRecord(value: unknown): ProjectRecord | null {
  const listed = storedListRecord(value);
  return listed && completeStoredRecord(listed);
}

export interface ReadProjects {
  // The valid records in their stored order; of two with the same id the first (newer) one stays.
  records: ProjectRecord[];
  // What cannot be kept as records: every item that is not a valid record, every later record
  // whose id an earlier one holds (the list cannot hold both, and the next save would drop it),
  // or the whole value when it is not a list at all.
  unreadable: unknown[];
}

// One pass over the stored list: at start-up the code that reads it runs cold, and a list of a
// thousand products read twice showed in the first frame. `check` reads each record: all of it by
// default, or only what the products list shows (`storedListRecord`) before the first screen,
// which leaves `completeStoredRecord` for later. Which records are kept is decided here either way.
export function readStoredProjects(value: unknown, check: (value: unknown) => ProjectRecord | null = storedProjectRecord): ReadProjects {
  if (value === null || value === undefined) return { records: [], unreadable: [] };
  if (!Array.isArray(value)) return { records: [], unreadable: [value] };
  const seen = new Set<string>();
  const records: ProjectRecord[] = [];
  const unreadable: unknown[] = [];
  for (const item of value) {
    const record = check(item);
    if (!record || seen.has(record.id)) unreadable.push(item);
    else {
      seen.add(record.id);
      records.push(record);
    }
  }
  return { records, unreadable };
}
