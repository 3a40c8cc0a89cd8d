import { describe, expect, it } from "vitest";

import { takeDocumentTicket, ticketIsCurrent, type DocumentStoreView } from "./lateResult";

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
  return {
    getState: () => state,
    set: (patch: Partial<View>) => {
      state = { ...state, ...patch };
    },
  };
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
