import { describe, expect, it } from "vitest";
import { create } from "zustand";

import type { BuildStoreHook } from "../../pipeline/buildStore";
import { installDueDiligenceAction } from "./dueDiligenceAction";
import type { DossierFacts } from "./dueDiligence";

function setup() {
  const store = create(() => ({
    projectDir: "/p/a",
    currentProjectId: "a",
    status: "done",
    idea: "Idea",
    spec: "Spec",
    summary: "Built",
    testStatus: "pass",
    reviewResult: { verdict: "clean", summary: "ok" },
    costUsd: 0.3,
    ddStatus: "idle",
    ddPath: null,
    ddMarkdown: null,
    error: null,
  })) as unknown as BuildStoreHook;
  const calls: { facts: DossierFacts; resolve(value: { path: string; markdown: string; costUsd?: number }): void; reject(error: Error): void }[] = [];
  installDueDiligenceAction(store, {
    write: (facts) => new Promise((resolve, reject) => calls.push({ facts, resolve, reject })),
    now: () => 42,
  });
  const run = () => store.getState().exportDueDiligence!("en");
  return { store, calls, run };
}

describe("exportDueDiligence", () => {
  it("writes the dossier from the store's facts and keeps its text and path", async () => {
    const { store, calls, run } = setup();
    const done = run();
    expect(store.getState().ddStatus).toBe("generating");
    await Promise.resolve();
    expect(calls[0]?.facts).toEqual({
      idea: "Idea", spec: "Spec", summary: "Built", testStatus: "pass", reviewVerdict: "clean", reviewSummary: "ok",
      costUsd: 0.3, createdAt: 42, cwd: "/p/a", lang: "en", signal: expect.any(AbortSignal),
    });
    calls[0]?.resolve({ path: "/p/a/NIRAB-DUE-DILIGENCE.md", markdown: "# D" });
    await done;
    expect(store.getState()).toMatchObject({ ddStatus: "ready", ddPath: "/p/a/NIRAB-DUE-DILIGENCE.md", ddMarkdown: "# D" });
  });

  it("adds what the dossier's agent run cost to the total and keeps it beside the dossier", async () => {
    const { store, calls, run } = setup();
    const done = run();
    await Promise.resolve();
    calls[0]?.resolve({ path: "/p/a/NIRAB-DUE-DILIGENCE.md", markdown: "# D", costUsd: 0.18 });
    await done;
    expect(store.getState().costUsd).toBeCloseTo(0.48, 10);
    expect(store.getState()).toMatchObject({ workCostUsd: { dd: 0.18 } });
  });

  it("shows a failure as an error", async () => {
    const { store, calls, run } = setup();
    const done = run();
    await Promise.resolve();
    calls[0]?.reject(new Error("disk full"));
    await done;
    expect(store.getState()).toMatchObject({ ddStatus: "error", error: "disk full", ddMarkdown: null });
  });

  it("drops a result that arrives after another product was opened", async () => {
    const { store, calls, run } = setup();
    const done = run();
    await Promise.resolve();
    store.setState({ projectDir: "/p/b", currentProjectId: "b", ddStatus: "idle" });
    calls[0]?.resolve({ path: "/p/a/NIRAB-DUE-DILIGENCE.md", markdown: "# A" });
    await done;
    expect(store.getState()).toMatchObject({ ddStatus: "idle", ddPath: null, ddMarkdown: null });
  });

  it("keeps only the newest of two runs", async () => {
    const { store, calls, run } = setup();
    const first = run();
    const second = run();
    await Promise.resolve();
    calls[1]?.resolve({ path: "/p/a/x.md", markdown: "# new" });
    await second;
    calls[0]?.resolve({ path: "/p/a/x.md", markdown: "# old" });
    await first;
    expect(store.getState().ddMarkdown).toBe("# new");
  });
});
