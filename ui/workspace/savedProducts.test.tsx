// The home view over the saved products as local storage hands them back, whatever a field holds:
// a time no date can show, an amount that is no amount, texts and lists of any size, junk nested
// a thousand deep. Each field's hostile values are stored beside a sound record; the application
// starts twice (the store loads from storage, the workspace renders), and each time the home view
// is there, lists the sound record with its date and every record it can still read, and opens
// one of them.

import { act, cleanup, render, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { initialAuthState, useAuthStore } from "../account/authStore";
import { buildDefaults } from "../pipeline/buildState";
import { useBuildStore } from "../pipeline/buildStore";
import { finishStoredProjectChecks, useProjectsStore, type ProjectRecord } from "../projects/projectsStore";
import { i18n } from "../i18n";
import { installFakeBridge } from "../shell/testing/fakeBridge";
import { answering } from "../agent/testing/streamedChild";
import { WorkspaceScreen } from "./WorkspaceScreen";

const storageKey = "nirab.projects";

const sound = { id: "sound", idea: "An ordering app for cafés", projectDir: "/home/f/NirabProjects/cafe", createdAt: Date.UTC(2026, 0, 5, 12) };
const soundDate = "1/5/2026";

// Infinity has no JSON form; a stored text can still hold 1e999, which reads back as Infinity.
const infinity = "@infinity";
const minusInfinity = "@minus-infinity";
function storedText(value: unknown): string {
  return JSON.stringify(value).replaceAll(`"${infinity}"`, "1e999").replaceAll(`"${minusInfinity}"`, "-1e999");
}

function nested(depth: number): unknown {
  let value: unknown = "bottom";
  for (let i = 0; i < depth; i++) value = i % 2 ? [value] : { down: value };
  return value;
}
const deep = nested(1000);
const text = (length: number) => "x".repeat(length);

// What every number of a record must not be, whatever else its range.
const notNumbers = [infinity, minusInfinity, "1760000000000", "NaN", null, true, {}, [], deep];
const notTexts = [42, true, {}, [], deep];
const notFlags = ["yes", 1, null, {}, deep];

interface FieldCase {
  field: string;
  // Values the record keeps the field with (as it reads back), and values it drops the field for.
  kept?: [unknown, unknown][];
  dropped?: unknown[];
  // Values for which the whole record cannot be read and is kept aside.
  setAside?: unknown[];
}

const names = (count: number, prefix = "n") => Array.from({ length: count }, (_, i) => `${prefix}${i}`);
const day = Date.UTC(2026, 0, 1);

const cases: FieldCase[] = [
  { field: "id", setAside: [text(201), "", 42, null, deep] },
  { field: "idea", kept: [["", ""]], setAside: [text(1_000_001), 42, null, {}, deep] },
  { field: "projectDir", setAside: [`/${text(4096)}`, "", 42, null, deep] },
  { field: "createdAt", kept: [[-1, -1], [8.64e15, 8.64e15]], dropped: [1e300, -1e300, 8.64e15 + 1, -8.64e15 - 1, ...notNumbers] },
  { field: "specUpdatedAt", kept: [[0, 0]], dropped: [1e300, -1e300, 8.64e15 + 1, ...notNumbers] },
  { field: "costUsd", kept: [[0, 0], [12.5, 12.5]], dropped: [-1, -0.01, ...notNumbers] },
  { field: "spec", kept: [[null, null], [text(1_000_000), text(1_000_000)]], dropped: [text(1_000_001), ...notTexts] },
  { field: "summary", kept: [[null, null]], dropped: [text(1_000_001), ...notTexts] },
  { field: "reviewSummary", kept: [["Clean.", "Clean."]], dropped: [text(1_000_001), null, ...notTexts] },
  { field: "deployUrl", kept: [["not an address", "not an address"]], dropped: [`https://${text(2041)}`, null, ...notTexts] },
  { field: "kind", dropped: ["import", 1, null, deep] },
  { field: "testStatus", kept: [[null, null]], dropped: ["green", 1, {}, deep] },
  { field: "regressionSignal", dropped: ["fine", 0, [], deep] },
  { field: "reviewVerdict", dropped: ["ok", null, 2, deep] },
  { field: "reviewSeverity", dropped: ["none", 3, {}, deep] },
  { field: "shipGateOverride", dropped: ["review", true, deep] },
  ...["hasBackend", "hasStorage", "hasPayments", "isPwa", "isMultiplayer", "isAdmin", "deployStale", "edgePayments"].map((field) => ({ field, dropped: notFlags })),
  {
    field: "features",
    kept: [
      [[{ name: "Menu", status: "done" }, null, { name: 3, status: "done" }, { name: text(4097), status: "done" }, { name: "Pay", status: "maybe" }, deep], [{ name: "Menu", status: "done" }]],
      [names(10_001).map((name) => ({ name, status: "planned" })), names(10_000).map((name) => ({ name, status: "planned" }))],
      ["Menu", []],
      [deep, []],
      [infinity, []],
    ],
  },
  ...["appliedMigrations", "providedSecrets"].map((field) => ({
    field,
    kept: [
      [["0001_init.sql", 4, null, text(4097), deep], ["0001_init.sql"]],
      [names(10_001), names(10_000)],
      [deep, []],
      ["0001_init.sql", []],
    ] as [unknown, unknown][],
  })),
  {
    field: "healLog",
    kept: [
      [[day, 1e300, -1e300, infinity, "2", null, deep, day + 1], [day, day + 1]],
      [Array.from({ length: 250 }, (_, i) => day + i), Array.from({ length: 200 }, (_, i) => day + 50 + i)],
      [deep, []],
    ],
  },
  {
    field: "runnableHold",
    kept: [[{ files: [...names(10_001, "src/"), "src/0"], healFlow: "cart" }, { files: names(10_000, "src/"), healFlow: "cart" }]],
    dropped: [deep, { files: "package.json" }, { files: [3] }, { files: ["package.json"], healFlow: 7 }, { files: ["package.json"], healFlow: text(4097) }, ["package.json"]],
  },
  // Fields of a newer version are kept as they are, junk or not: nothing here reads them.
  { field: "futureField", kept: [[deep, deep]] },
];

beforeEach(async () => {
  Element.prototype.scrollIntoView = () => {};
  await i18n.changeLanguage("en");
  installFakeBridge()
    .handle("event.listen", () => 1)
    .handle("event.unlisten", null)
    .handle("app.version", "0.8.14")
    .handle("exec_streamed", answering({ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 }))
    .handle("kill_process", null)
    .handle("sandbox_status", { available: true });
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true, mode: "byok", anthropicKey: "sk-ant-x" });
  useBuildStore.setState(buildDefaults());
  localStorage.clear();
});

// One start of the application: the store loads what storage holds, the workspace renders.
async function start(): Promise<void> {
  cleanup();
  useBuildStore.setState(buildDefaults());
  // What the store holds is replaced by what storage holds (a write of its own would go there).
  await useProjectsStore.persist.rehydrate();
  render(<WorkspaceScreen />);
  await waitFor(() => expect(document.querySelector('[data-view="home"] textarea[data-idea]')).not.toBeNull());
  // What the application's entry has run once the first screen stands: the rest of the checks.
  act(() => finishStoredProjectChecks());
}

const cards = () => [...document.querySelectorAll<HTMLElement>("[data-projects-list] li[data-project]")];
const cardDate = (card: HTMLElement) => card.querySelector("button > span:last-child > span:first-child")?.textContent;

describe("the home view over saved products with hostile stored values", () => {
  it.each(cases.map((entry) => [entry.field, entry] as const))("%s", async (_field, entry) => {
    const { field, kept = [], dropped = [], setAside = [] } = entry;
    const hostile = [
      ...kept.map(([value, readBack], i) => ({ record: { ...sound, id: `${field}-kept-${i}`, [field]: value }, readBack: { [field]: readBack } })),
      ...dropped.map((value, i) => ({ record: { ...sound, id: `${field}-dropped-${i}`, [field]: value }, readBack: {} })),
    ];
    const unreadable = setAside.map((value) => ({ ...sound, [field]: value }));
    localStorage.setItem(storageKey, storedText({ state: { projects: [sound, ...hostile.map((item) => item.record), ...unreadable] }, version: 1 }));

    const expected: Record<string, unknown>[] = [
      sound,
      ...hostile.map(({ record, readBack }) => {
        const { [field]: _hostile, ...rest } = record as Record<string, unknown>;
        return { ...rest, ...readBack };
      }),
    ];
    for (const round of [1, 2]) {
      await start();
      expect(useProjectsStore.getState().projects, `start ${round}`).toEqual(expected);
      const listed = cards();
      expect(listed.map((card) => card.getAttribute("data-project")).sort()).toEqual(expected.map((record) => record.id as string).sort());
      expect(cardDate(listed.find((card) => card.getAttribute("data-project") === "sound")!)).toBe(soundDate);
      if (unreadable.length > 0) expect(JSON.parse(localStorage.getItem(`${storageKey}.unreadable`)!)).toHaveLength(unreadable.length);
    }

    // Still a working list: the last record read opens in the workspace.
    const last = cards().find((card) => card.getAttribute("data-project") === expected[expected.length - 1].id)!;
    await userEvent.setup().click(last.querySelector("button")!);
    await waitFor(() => expect(document.querySelector('[data-view="done"]')).not.toBeNull());
    await act(async () => {});
  });

  it("shows a card whose time no date can hold without its date", async () => {
    useProjectsStore.setState({ projects: [{ ...sound, id: "far", createdAt: 1e300 } as ProjectRecord, sound] });
    render(<WorkspaceScreen />);
    const [far, near] = await waitFor(() => {
      const listed = cards();
      expect(listed).toHaveLength(2);
      return listed;
    });
    expect(far.textContent).toContain("An ordering app for cafés");
    expect(cardDate(far)).toBe("");
    expect(cardDate(near)).toBe(soundDate);
  });
});
