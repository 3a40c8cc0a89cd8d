import { beforeEach, describe, expect, it } from "vitest";
import { buildResumeKey, canContinueScaffold, clearBuildResume, loadBuildResume, saveBuildResume, scaffoldBudgetFor } from "./buildResume";
import { buildDefaults, type BuildState } from "./buildState";

const running = (extra: Partial<BuildState> = {}): BuildState => ({
  ...buildDefaults(),
  status: "building",
  idea: "A booking app",
  spec: "# Spec",
  projectDir: "/home/u/NirabProjects/booking",
  buildClientId: "run-1",
  plan: ["Pages", "Booking"],
  costUsd: 0.3,
  scaffoldCostUsd: 4,
  scaffoldPasses: 2,
  scaffoldPartial: true,
  hasBackend: true,
  buildLog: [{ kind: "plan" }],
  ...extra,
});

beforeEach(() => localStorage.clear());

describe("the resume record", () => {
  it("is written with its keys in order, and only with a folder, a spec and a run id", () => {
    saveBuildResume(running({ spec: null }));
    expect(localStorage.getItem(buildResumeKey)).toBeNull();
    saveBuildResume(running({ scaffoldResult: { text: "built", costUsd: 4 } }));
    const stored = JSON.parse(localStorage.getItem(buildResumeKey)!);
    expect(Object.keys(stored)).toEqual([
      "idea", "spec", "projectDir", "projectType", "buildQuality", "plan", "referenceImages", "referenceUrl", "brandImages",
      "costUsd", "buildClientId", "backendProvisioned", "scaffold", "scaffoldPartial", "scaffoldCostUsd", "scaffoldPasses",
      "migrationsApplied", "hasBackend", "hasStorage", "hasPayments", "isPwa", "isMultiplayer", "isAdmin",
    ]);
    expect(stored.scaffold).toEqual({ text: "built", costUsd: 4 });
  });

  it("starts a valid record as interrupted with every field of it", () => {
    saveBuildResume(running({ scaffoldResult: { text: "built", costUsd: 4 } }));
    expect(loadBuildResume()).toEqual({
      status: "interrupted",
      phaseMode: "build",
      idea: "A booking app",
      spec: "# Spec",
      projectDir: "/home/u/NirabProjects/booking",
      projectType: null,
      buildQuality: "standard",
      plan: ["Pages", "Booking"],
      referenceImages: [],
      referenceUrl: "",
      brandImages: [],
      costUsd: 0.3,
      buildClientId: "run-1",
      backendProvisioned: false,
      scaffoldResult: { text: "built", costUsd: 4 },
      scaffoldPartial: true,
      scaffoldCostUsd: 4,
      scaffoldPasses: 2,
      migrationsApplied: false,
      hasBackend: true,
      hasStorage: false,
      hasPayments: false,
      isPwa: false,
      isMultiplayer: false,
      isAdmin: false,
    });
    expect(localStorage.getItem(buildResumeKey)).not.toBeNull();
  });

  it.each([
    ["a standard build at its budget", { scaffoldCostUsd: 12 }],
    ["a best build at its budget", { scaffoldCostUsd: 24, buildQuality: "best" as const }],
    ["a build out of passes", { scaffoldPasses: 8 }],
  ])("turns %s into the budget error and removes the record", (_, extra) => {
    saveBuildResume(running(extra));
    const abandoned: string[] = [];
    expect(loadBuildResume((id) => abandoned.push(id))).toEqual({
      status: "error",
      error: "claude-budget-reached",
      phaseMode: "build",
      idea: "A booking app",
      spec: "# Spec",
      projectDir: "/home/u/NirabProjects/booking",
    });
    expect(localStorage.getItem(buildResumeKey)).toBeNull();
    // The record was the only trace of the backend it asked for.
    expect(abandoned).toEqual(["run-1"]);
  });

  it("gives up no backend for an exhausted build without one, nor for one that can go on", () => {
    const abandoned: string[] = [];
    saveBuildResume(running({ scaffoldCostUsd: 12, hasBackend: false }));
    expect(loadBuildResume((id) => abandoned.push(id))?.status).toBe("error");
    saveBuildResume(running({ scaffoldCostUsd: 11, backendProvisioned: true }));
    expect(loadBuildResume((id) => abandoned.push(id))?.status).toBe("interrupted");
    expect(abandoned).toEqual([]);
  });

  it("lets a best build go on where a standard one would stop", () => {
    saveBuildResume(running({ scaffoldCostUsd: 20, buildQuality: "best" }));
    expect(loadBuildResume()?.status).toBe("interrupted");
    expect(scaffoldBudgetFor("best")).toBe(24);
    expect(canContinueScaffold(11.99, 7, 12)).toBe(true);
  });

  it.each([
    ["not JSON", "{oops"],
    ["a list", "[1,2]"],
    ["without a spec", JSON.stringify({ projectDir: "/p", buildClientId: "x" })],
    ["with an empty run id", JSON.stringify({ projectDir: "/p", spec: "s", buildClientId: "" })],
    ["with a folder that is no text", JSON.stringify({ projectDir: 7, spec: "s", buildClientId: "x" })],
  ])("ignores a record %s", (_, text) => {
    localStorage.setItem(buildResumeKey, text);
    expect(loadBuildResume()).toBeNull();
  });

  it("falls back to the default for a field of the wrong shape", () => {
    localStorage.setItem(
      buildResumeKey,
      JSON.stringify({ projectDir: "/p", spec: "s", buildClientId: "x", plan: "not a list", costUsd: "3", scaffold: { text: 1 }, hasBackend: true }),
    );
    const view = loadBuildResume()!;
    expect(view).toMatchObject({ status: "interrupted", hasBackend: true });
    expect(view.plan).toBeUndefined();
    expect(view.costUsd).toBeUndefined();
    expect(view.scaffoldResult).toBeUndefined();
  });

  // The budget guard counts up from the stored amounts: one that never reaches the budget would let
  // the scaffold spend without end.
  it.each([
    ["negative passes", '"scaffoldPasses": -1e300', "scaffoldPasses"],
    ["passes that are no whole number", '"scaffoldPasses": 2.5', "scaffoldPasses"],
    ["passes beyond an exact count", '"scaffoldPasses": 1e300', "scaffoldPasses"],
    ["a negative scaffold cost", '"scaffoldCostUsd": -5', "scaffoldCostUsd"],
    ["an endless scaffold cost", '"scaffoldCostUsd": -1e999', "scaffoldCostUsd"],
    ["an endless cost", '"costUsd": 1e999', "costUsd"],
    ["a negative cost", '"costUsd": -0.5', "costUsd"],
    ["a scaffold result of a negative cost", '"scaffold": { "text": "built", "costUsd": -4 }', "scaffoldResult"],
  ])("falls back to the default for %s", (_, field, name) => {
    localStorage.setItem(buildResumeKey, `{ "projectDir": "/p", "spec": "s", "buildClientId": "x", "scaffoldPartial": true, ${field} }`);
    const view = loadBuildResume()!;
    expect(view.status).toBe("interrupted");
    expect(view).not.toHaveProperty(name);
  });

  it("is removed by clearBuildResume", () => {
    saveBuildResume(running());
    clearBuildResume();
    expect(localStorage.getItem(buildResumeKey)).toBeNull();
  });
});
