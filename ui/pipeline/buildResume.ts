// A build run survives a closed application through this record: saved as plain JSON after every
// step that costs money or creates something, read once when the build store is created.

import { isCost, isCount } from "../shell/persistence/fields";
import { readStoredJson, removeStored, writeStored } from "../shell/persistence/savedStorage";
import { buildDefaults, type BuildQuality, type BuildState } from "./buildState";

export const buildResumeKey = "nirab.build.resume";

export const maxScaffoldPasses = 8;

// The scaffold budget may be fixed when the interface is built; a "best" build gets twice as much.
function configuredBudget(): number {
  const value = Number(import.meta.env?.VITE_SCAFFOLD_BUDGET_USD);
  return Number.isFinite(value) && value > 0 ? value : 12;
}

export const scaffoldBudgetUsd = configuredBudget();

export function scaffoldBudgetFor(quality: BuildQuality | string | null | undefined): number {
  return quality === "best" ? scaffoldBudgetUsd * 2 : scaffoldBudgetUsd;
}

export function canContinueScaffold(costUsd: number, passes: number, budgetUsd: number): boolean {
  return costUsd < budgetUsd && passes < maxScaffoldPasses;
}

// The record's keys, in the order they are written; `scaffold` holds `scaffoldResult`.
const recordFields = [
  "idea",
  "spec",
  "projectDir",
  "projectType",
  "buildQuality",
  "plan",
  "referenceImages",
  "referenceUrl",
  "brandImages",
  "costUsd",
  "buildClientId",
  "backendProvisioned",
  "scaffold",
  "scaffoldPartial",
  "scaffoldCostUsd",
  "scaffoldPasses",
  "migrationsApplied",
  "hasBackend",
  "hasStorage",
  "hasPayments",
  "isPwa",
  "isMultiplayer",
  "isAdmin",
] as const;

type RecordField = (typeof recordFields)[number];
type StateField = Exclude<RecordField, "scaffold"> | "scaffoldResult";

function stateField(field: RecordField): StateField {
  return field === "scaffold" ? "scaffoldResult" : field;
}

export type BuildResumeRecord = { [K in RecordField]: unknown };

export function saveBuildResume(state: BuildState): void {
  if (!state.projectDir || !state.spec || !state.buildClientId) return;
  const record: Record<string, unknown> = {};
  for (const field of recordFields) record[field] = state[stateField(field)];
  writeStored(buildResumeKey, JSON.stringify(record));
}

export function clearBuildResume(): void {
  removeStored(buildResumeKey);
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === "string");
}

// A stored value replaces the default only when it has the default's shape; anything else (a
// hand-edited or older record) falls back to the default of that field.
function fits(field: StateField, value: unknown): boolean {
  const defaults = buildDefaults();
  switch (field) {
    case "projectType":
      return value === null || value === "web" || value === "mobile" || value === "game" || value === "site";
    case "buildQuality":
      return value === "standard" || value === "best";
    case "plan":
    case "referenceImages":
    case "brandImages":
      return isStringList(value);
    case "scaffoldResult":
      return (
        value === null ||
        (typeof value === "object" && typeof (value as { text?: unknown }).text === "string" && isCost((value as { costUsd?: unknown }).costUsd))
      );
    // The scaffold's budget guard counts up from these: a negative or endless amount would never
    // reach the budget, and the build would go on spending.
    case "costUsd":
    case "scaffoldCostUsd":
      return isCost(value);
    case "scaffoldPasses":
      return isCount(value);
    case "spec":
    case "projectDir":
    case "buildClientId":
      return nonEmptyText(value);
    default: {
      const expected = typeof defaults[field];
      return typeof value === expected && (expected !== "number" || Number.isFinite(value as number));
    }
  }
}

// The start-up view of a stored record: nothing without a usable record; the budget-reached error
// when a partial scaffold has no budget left (the record is removed then); else "interrupted"
// with every field of the record. A build given up that way never becomes a product, so the id of
// a backend it asked for goes to `abandonBackend` (the tear-down queue) instead of being forgotten
// with the record.
export function loadBuildResume(abandonBackend: (clientId: string) => void = () => {}): Partial<BuildState> | null {
  const stored = readStoredJson(buildResumeKey);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return null;
  const record = stored as Record<string, unknown>;
  if (!nonEmptyText(record.projectDir) || !nonEmptyText(record.spec) || !nonEmptyText(record.buildClientId))
    return null;

  const view: Record<string, unknown> = {};
  for (const field of recordFields) {
    const target = stateField(field);
    if (field in record && fits(target, record[field])) view[target] = record[field];
  }
  const state = { ...buildDefaults(), ...view } as BuildState;

  if (state.scaffoldPartial && !canContinueScaffold(state.scaffoldCostUsd, state.scaffoldPasses, scaffoldBudgetFor(state.buildQuality))) {
    clearBuildResume();
    if (state.hasBackend || state.backendProvisioned) abandonBackend(record.buildClientId);
    return {
      status: "error",
      error: "claude-budget-reached",
      phaseMode: "build",
      idea: state.idea,
      spec: state.spec,
      projectDir: state.projectDir,
    };
  }
  return { ...view, status: "interrupted", phaseMode: "build" };
}
