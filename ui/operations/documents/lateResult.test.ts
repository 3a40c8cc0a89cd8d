import { describe, expect, it } from "vitest";

import { stopDocument, takeDocumentTicket, ticketIsCurrent, type DocumentStoreView } from "./lateResult";

type View = ReturnType<DocumentStoreView["getState"]>;

function store(initial: Partial<View>) {
  let state = {
    projectDir: "/p/a",
    currentProjectId: "a",
    ddStatus: "generating",
    bcStatus: "idle",
    pricingStatus: "idle",
    marketStatus: "idle",
    founderPackageStatus: "idle",
    simStatus: "idle",
    simPanelStatus: "idle",
    ...initial,
  } as View;
  const set = (patch: Partial<View>) => {
    state = { ...state, ...patch };
  };
  return { getState: () => state, set, setState: set };
}

describe("late document results", () => {
  it("takes no ticket without a product folder", () => {
    expect(takeDocumentTicket(store({ projectDir: null }), "ddStatus")).toBeNull();
  });

  const cases: { name: string; after: (s: ReturnType<typeof store>) => void; current: boolean }[] = [
    { name: "nothing changed", after: () => {}, current: true },
    { name: "another product opened", after: (s) => s.set({ projectDir: "/p/b", currentProjectId: "b" }), current: false },
    { name: "same folder, other record", after: (s) => s.set({ currentProjectId: "b" }), current: false },
    { name: "a change run cleared the documents", after: (s) => s.set({ ddStatus: "idle" }), current: false },
    {
      name: "cleared, then the same document started again",
      after: (s) => {
        s.set({ ddStatus: "idle" });
        takeDocumentTicket(s, "ddStatus");
        s.set({ ddStatus: "generating" });
      },
      current: false,
    },
    { name: "another document started", after: (s) => void takeDocumentTicket(s, "bcStatus"), current: true },
  ];
  it.each(cases)("$name", ({ after, current }) => {
    const s = store({});
    const ticket = takeDocumentTicket(s, "ddStatus");
    expect(ticket).not.toBeNull();
    after(s);
    expect(ticketIsCurrent(s, ticket!)).toBe(current);
  });
});

describe("stopping a document's run", () => {
  it("aborts the newest run of the field, puts the document back to idle and leaves other fields running", () => {
    const s = store({ ddStatus: "generating", bcStatus: "generating" });
    const older = takeDocumentTicket(s, "ddStatus")!;
    const newer = takeDocumentTicket(s, "ddStatus")!;
    const other = takeDocumentTicket(s, "bcStatus")!;
    stopDocument(s, "ddStatus");
    expect(newer.signal.aborted).toBe(true);
    expect(older.signal.aborted).toBe(false);
    expect(other.signal.aborted).toBe(false);
    expect(s.getState()).toMatchObject({ ddStatus: "idle", bcStatus: "generating" });
    expect(ticketIsCurrent(s, newer)).toBe(false);
  });

  it("stops a run made as part of another one with it, also when that one had stopped already", () => {
    const s = store({});
    const outer = new AbortController();
    const inner = takeDocumentTicket(s, "bcStatus", outer.signal)!;
    expect(inner.signal.aborted).toBe(false);
    outer.abort();
    expect(inner.signal.aborted).toBe(true);
    expect(takeDocumentTicket(s, "pricingStatus", outer.signal)!.signal.aborted).toBe(true);
  });

  it("leaves a document that is not generating as it is", () => {
    const s = store({ ddStatus: "ready" });
    stopDocument(s, "ddStatus");
    expect(s.getState().ddStatus).toBe("ready");
  });
});
