import { beforeEach, describe, expect, it, vi } from "vitest";

import { forgetStorageChecks, useSetAsideStore } from "../shell/persistence/savedStorage";
import { appendHealSuccess, healLogMaxAgeMs, projectsStorageKey, useProjectsStore, type ProjectRecord } from "./projectsStore";

const record = (id: string, extra: Partial<ProjectRecord> = {}): ProjectRecord => ({
  id,
  idea: `idea ${id}`,
  projectDir: `/home/u/NirabProjects/${id}`,
  ...extra,
});

beforeEach(() => {
  localStorage.clear();
  forgetStorageChecks();
  useProjectsStore.setState({ projects: [] });
});

describe("the projects store", () => {
  it("puts a new record first and replaces one with the same id whole", () => {
    const { add } = useProjectsStore.getState();
    add(record("a", { summary: "first" }));
    add(record("b"));
    add(record("a", { costUsd: 2 }));
    const projects = useProjectsStore.getState().projects;
    expect(projects.map((p) => p.id)).toEqual(["a", "b"]);
    expect(projects[0]).toEqual(record("a", { costUsd: 2 }));
  });

  it("patches field by field and ignores an unknown id", () => {
    const { add, update } = useProjectsStore.getState();
    add(record("a", { summary: "s", costUsd: 1 }));
    update("a", { costUsd: 3, deployUrl: "https://a.example" });
    update("missing", { costUsd: 9 });
    expect(useProjectsStore.getState().projects).toEqual([record("a", { summary: "s", costUsd: 3, deployUrl: "https://a.example" })]);
  });

  it("removes a record", () => {
    useProjectsStore.getState().add(record("a"));
    useProjectsStore.getState().remove("a");
    expect(useProjectsStore.getState().projects).toEqual([]);
  });

  it("persists only the list, under its key and version", () => {
    useProjectsStore.getState().add(record("a"));
    expect(JSON.parse(localStorage.getItem(projectsStorageKey)!)).toEqual({ state: { projects: [record("a")] }, version: 1 });
  });
});

describe("the heal log", () => {
  const now = 1_800_000_000_000;

  it("drops entries older than 90 days first, then the oldest beyond 200", () => {
    const old = [now - healLogMaxAgeMs - 1, now - healLogMaxAgeMs];
    const recent = Array.from({ length: 200 }, (_, i) => now - 1000 * (200 - i));
    const log = appendHealSuccess([...old, ...recent], now);
    expect(log).toHaveLength(200);
    expect(log[0]).toBe(recent[1]);
    expect(log[199]).toBe(now);
    expect(appendHealSuccess(undefined, now)).toEqual([now]);
  });

  it("is written to the record", () => {
    vi.useFakeTimers({ now });
    useProjectsStore.getState().add(record("a", { healLog: [now - healLogMaxAgeMs - 5] }));
    useProjectsStore.getState().recordHealSuccess("a");
    expect(useProjectsStore.getState().projects[0].healLog).toEqual([now]);
    vi.useRealTimers();
  });
});

describe("a stored list that cannot all be read", () => {
  const broken = '{"state":{"projects":[{"id":"a","idea":"x","projectDir":"/p/a"}';
  const damaged = JSON.stringify({
    state: { projects: [record("a"), { id: 5, idea: "five" }, null, record("c")] },
    version: 1,
  });

  it.each([
    ["text that is not JSON", broken, [], [broken]],
    ["records that cannot be read", damaged, ["a", "c"], ['{"id":5,"idea":"five"}', "null"]],
    ["a list that is no list", JSON.stringify({ state: { projects: { a: 1 } }, version: 1 }), [], ['{"a":1}']],
    ["a state that is a list", JSON.stringify({ state: [record("a")], version: 1 }), [], [JSON.stringify([record("a")])]],
    [
      "a record whose id repeats an earlier one",
      JSON.stringify({ state: { projects: [record("a"), record("c"), { ...record("a"), idea: "the older copy" }] }, version: 1 }),
      ["a", "c"],
      [JSON.stringify({ ...record("a"), idea: "the older copy" })],
    ],
  ])("keeps what could not be read of %s aside, past the next write, and says so once", async (_, stored, kept, aside) => {
    localStorage.setItem("nirab.projects", stored);
    await useProjectsStore.persist.rehydrate();
    expect(useProjectsStore.getState().projects.map((p) => p.id)).toEqual(kept);

    useProjectsStore.getState().add(record("new"));
    expect(JSON.parse(localStorage.getItem("nirab.projects")!).state.projects.map((p: ProjectRecord) => p.id)).toEqual(["new", ...kept]);
    expect(JSON.parse(localStorage.getItem("nirab.projects.unreadable")!)).toEqual(aside);
    expect(useSetAsideStore.getState().keys).toEqual(["nirab.projects"]);
  });

  it("adds to what an earlier start set aside, once each", async () => {
    localStorage.setItem("nirab.projects.unreadable", JSON.stringify(["earlier"]));
    localStorage.setItem("nirab.projects", damaged);
    await useProjectsStore.persist.rehydrate();
    localStorage.setItem("nirab.projects", damaged);
    await useProjectsStore.persist.rehydrate();
    expect(JSON.parse(localStorage.getItem("nirab.projects.unreadable")!)).toEqual(["earlier", '{"id":5,"idea":"five"}', "null"]);
  });

  it("sets nothing aside for a list that reads whole", async () => {
    localStorage.setItem("nirab.projects", JSON.stringify({ state: { projects: [record("a")] }, version: 1 }));
    await useProjectsStore.persist.rehydrate();
    expect(localStorage.getItem("nirab.projects.unreadable")).toBeNull();
    expect(useSetAsideStore.getState().keys).toEqual([]);
  });
});
