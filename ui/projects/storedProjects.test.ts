import { beforeEach, describe, expect, it } from "vitest";

import { finishStoredProjectChecks, useProjectsStore } from "./projectsStore";

const good = { id: "p1", idea: "Café orders", projectDir: "/home/f/NirabProjects/cafe" };
const other = { id: "p2", idea: "Bike rental", projectDir: "/home/f/NirabProjects/bikes" };

// The list as the products list first shows it: before the checks the first screen can do without.
async function listed(stored: unknown) {
  localStorage.setItem("nirab.projects", typeof stored === "string" ? stored : JSON.stringify(stored));
  await useProjectsStore.persist.rehydrate();
  return useProjectsStore.getState().projects;
}

// The list once every check has run.
async function loaded(stored: unknown) {
  await listed(stored);
  finishStoredProjectChecks();
  return useProjectsStore.getState().projects;
}

beforeEach(() => {
  useProjectsStore.setState({ projects: [] });
});

describe("the stored projects list as it loads", () => {
  it.each<[string, unknown, unknown[]]>([
    ["a valid list", { state: { projects: [good, other] }, version: 1 }, [good, other]],
    ["a list that is not a list", { state: { projects: { 0: good } }, version: 1 }, []],
    ["a null list", { state: { projects: null }, version: 1 }, []],
    ["no state at all", { version: 1 }, []],
    ["a state that is a list", { state: [good], version: 1 }, []],
    ["text that is not JSON", '{"state":{"projects":[', []],
    ["a stored null", "null", []],
    ["a null record among valid ones", { state: { projects: [good, null, other] }, version: 1 }, [good, other]],
    ["a list where a record belongs", { state: { projects: [[good], other] }, version: 1 }, [other]],
    ["a record without its id", { state: { projects: [{ idea: "x", projectDir: "/x" }, good] }, version: 1 }, [good]],
    ["an id that is a number", { state: { projects: [{ ...good, id: 7 }, other] }, version: 1 }, [other]],
    ["an idea that is null", { state: { projects: [{ ...good, idea: null }, other] }, version: 1 }, [other]],
    ["an empty product folder", { state: { projects: [{ ...good, projectDir: "" }, other] }, version: 1 }, [other]],
    ["the same id twice: the first stays", { state: { projects: [good, { ...good, idea: "older" }] }, version: 1 }, [good]],
    ["another version's list", { state: { projects: [good, 3] }, version: 7 }, [good]],
  ])("%s", async (_case, stored, expected) => {
    expect(await loaded(stored)).toEqual(expected);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["flags of the wrong type are dropped", { hasBackend: "yes", isPwa: true }, { isPwa: true }],
    ["a cost that is text is dropped", { costUsd: "3", createdAt: 1_760_000_000_000 }, { createdAt: 1_760_000_000_000 }],
    ["an unknown test status is dropped", { testStatus: "green", regressionSignal: "ok" }, { regressionSignal: "ok" }],
    ["null where null is allowed stays", { spec: null, testStatus: null, reviewSeverity: null }, { spec: null, testStatus: null, reviewSeverity: null }],
    ["features keep only their valid entries", { features: [{ name: "Menu", status: "done" }, null, { name: 3, status: "done" }, { name: "Pay", status: "maybe" }] }, { features: [{ name: "Menu", status: "done" }] }],
    ["features that are not a list become empty", { features: "Menu" }, { features: [] }],
    ["name lists keep their strings", { appliedMigrations: ["0001_init.sql", 4, null], providedSecrets: "STRIPE" }, { appliedMigrations: ["0001_init.sql"], providedSecrets: [] }],
    ["the heal log keeps its numbers", { healLog: [1, "2", null, 3] }, { healLog: [1, 3] }],
    ["a deploy address that is not text is dropped", { deployUrl: { href: "x" }, deployStale: true }, { deployStale: true }],
    ["an unknown gate override is dropped", { shipGateOverride: "review", kind: "import" }, {}],
    ["fields of a newer version stay", { futureField: { a: 1 } }, { futureField: { a: 1 } }],
    ["a held heal's files stay", { runnableHold: { files: ["package.json"], healFlow: "cart" } }, { runnableHold: { files: ["package.json"], healFlow: "cart" } }],
    ["a hold with files that are not names is dropped", { runnableHold: { files: [3], healFlow: null } }, {}],
    ["a hold that is a list is dropped", { runnableHold: ["package.json"] }, {}],
    [
      "a held heal's record of what was there before stays",
      { runnableHold: { files: [".claude", "package.json"], healFlow: null, saved: { "package.json": { kind: "file", digest: "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" }, ".git": { kind: "unknown" }, ".claude": { kind: "link", target: "tools/x" } } } },
      { runnableHold: { files: [".claude", "package.json"], healFlow: null, saved: { "package.json": { kind: "file", digest: "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" }, ".git": { kind: "unknown" }, ".claude": { kind: "link", target: "tools/x" } } } },
    ],
    [
      "a hold keeps its files when what was there before cannot be read",
      { runnableHold: { files: ["package.json"], healFlow: "cart", saved: { "package.json": { kind: "file", digest: "../../x" } } } },
      { runnableHold: { files: ["package.json"], healFlow: "cart" } },
    ],
    ["a hold keeps its files when its record of before is a list", { runnableHold: { files: ["package.json"], healFlow: null, saved: ["x"] } }, { runnableHold: { files: ["package.json"], healFlow: null } }],
    ["a hold for the missing sandbox stays", { runnableHold: { files: [], healFlow: "cart", reason: "sandbox" } }, { runnableHold: { files: [], healFlow: "cart", reason: "sandbox" } }],
    ["a hold with an unknown reason stays a hold, without the reason", { runnableHold: { files: [], healFlow: "cart", reason: "later" } }, { runnableHold: { files: [], healFlow: "cart" } }],
    [
      "a hold keeps why an undo left each file",
      { runnableHold: { files: ["CLAUDE.md", ".mcp.json"], healFlow: null, unplaced: { "CLAUDE.md": "folder", ".mcp.json": "throughLink" } } },
      { runnableHold: { files: ["CLAUDE.md", ".mcp.json"], healFlow: null, unplaced: { "CLAUDE.md": "folder", ".mcp.json": "throughLink" } } },
    ],
    [
      "a hold stays, without why, when a reason is not one the page can say",
      { runnableHold: { files: ["CLAUDE.md"], healFlow: null, unplaced: { "CLAUDE.md": "<b>later</b>" } } },
      { runnableHold: { files: ["CLAUDE.md"], healFlow: null } },
    ],
    ["what an undo put back stays", { healUndone: { files: ["package.json"], healFlow: "cart" } }, { healUndone: { files: ["package.json"], healFlow: "cart" } }],
    ["what an undo put back, with a name that is no text, is dropped", { healUndone: { files: [null], healFlow: "cart" } }, {}],
    ["what an undo put back, without its list, is dropped", { healUndone: { healFlow: "cart" } }, {}],
    [
      "a heal's own failure stays, with the plan its retry heals",
      { healFailure: { flow: "cart", error: "the sandbox could not be made", by: "background", plan: { targets: [{ flow: "cart", message: "boom", count: 3 }], estimateUsd: 0.4, auto: true, signature: "cart\u241Fboom" } } },
      { healFailure: { flow: "cart", error: "the sandbox could not be made", by: "background", plan: { targets: [{ flow: "cart", message: "boom", count: 3 }], estimateUsd: 0.4, auto: true, signature: "cart\u241Fboom" } } },
    ],
    [
      "a heal's failure keeps its cause without a plan that does not fit",
      { healFailure: { flow: "cart", error: "x", by: "founder", plan: { targets: [{ flow: "cart", message: "boom", count: -1 }], estimateUsd: 0.4, auto: true, signature: "s" } } },
      { healFailure: { flow: "cart", error: "x", by: "founder" } },
    ],
    [
      "a heal's failure drops a plan of more errors than a heal takes on",
      { healFailure: { flow: "a", error: "x", by: "founder", plan: { targets: ["a", "b", "c", "d"].map((flow) => ({ flow, message: "m", count: 3 })), estimateUsd: 1.6, auto: false, signature: "s" } } },
      { healFailure: { flow: "a", error: "x", by: "founder" } },
    ],
    ["a heal's failure of no one is dropped", { healFailure: { flow: "cart", error: "x", by: "someone" } }, {}],
    ["a heal's failure without its cause is dropped", { healFailure: { flow: "cart", by: "background" } }, {}],
  ])("keeps the record when %s", async (_case, fields, kept) => {
    const [record] = await loaded({ state: { projects: [{ ...good, ...fields }] }, version: 1 });
    expect(record).toEqual({ ...good, ...kept });
  });

  it("still takes new records after loading a damaged list", async () => {
    await loaded({ state: { projects: null }, version: 1 });
    useProjectsStore.getState().add(other);
    useProjectsStore.getState().update("p2", { costUsd: 1 });
    expect(useProjectsStore.getState().projects).toEqual([{ ...other, costUsd: 1 }]);
  });
});

describe("the stored projects list before the first screen", () => {
  // What a card shows is checked before the list is drawn; the rest once the first screen stands.
  it.each<[string, Record<string, unknown>, Record<string, unknown>, Record<string, unknown>]>([
    ["a deploy address that is not text", { deployUrl: { href: "x" }, deployStale: "yes" }, {}, {}],
    ["an unknown test status and a date no date can show", { testStatus: "green", createdAt: 1e300 }, {}, {}],
    ["a hold that is a list", { runnableHold: ["package.json"] }, {}, {}],
    ["a flag of the wrong type", { hasBackend: "yes", isPwa: true }, { hasBackend: "yes", isPwa: true }, { isPwa: true }],
    ["a cost that is text", { costUsd: "3" }, { costUsd: "3" }, {}],
    ["features that are not a list", { features: "Menu", deployUrl: "https://menu.example" }, { features: "Menu", deployUrl: "https://menu.example" }, { features: [], deployUrl: "https://menu.example" }],
    ["a heal log with text in it", { healLog: [1, "2"], testStatus: "fail" }, { healLog: [1, "2"], testStatus: "fail" }, { healLog: [1], testStatus: "fail" }],
  ])("%s", async (_case, fields, first, checked) => {
    const [record] = await listed({ state: { projects: [{ ...good, ...fields }] }, version: 1 });
    expect(record).toEqual({ ...good, ...first });
    finishStoredProjectChecks();
    expect(useProjectsStore.getState().projects).toEqual([{ ...good, ...checked }]);
  });

  it("leaves the stored list as it was until the next change saves the checked one", async () => {
    const stored = JSON.stringify({ state: { projects: [{ ...good, hasBackend: "yes" }, other] }, version: 1 });
    await listed(stored);
    finishStoredProjectChecks();
    expect(localStorage.getItem("nirab.projects")).toBe(stored);
    useProjectsStore.getState().update("p2", { costUsd: 1 });
    expect(JSON.parse(localStorage.getItem("nirab.projects")!).state.projects).toEqual([good, { ...other, costUsd: 1 }]);
  });

  it("checks a record changed before the rest of the checks ran", async () => {
    await listed({ state: { projects: [{ ...good, hasStorage: 4 }, other] }, version: 1 });
    useProjectsStore.getState().update("p1", { costUsd: 2 });
    finishStoredProjectChecks();
    expect(useProjectsStore.getState().projects).toEqual([{ ...good, costUsd: 2 }, other]);
  });
});
