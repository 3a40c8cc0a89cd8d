import { describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../shell/testing/fakeBridge";
import {
  ackWebEdit,
  createWebEditHandler,
  duplicateWindowMs,
  isAddressChangeRequest,
  readWebEditNote,
  runWebChange,
  webEditAckStatus,
  webEditDecision,
  type ChangeOutcome,
  type NoteHandlerDeps,
  type WebEditNotice,
  type WebEditStatus,
} from "./webEdit";

const domain = "nirab.app";

describe("a note asking for a new published address", () => {
  it.each([
    // The change verb and a strong sign.
    ["change the site address to something shorter", true],
    ["Please rename the app url", true],
    ["switch my-shop.nirab.app to shop.nirab.app", true],
    ["update the product link please", true],
    ["customise the subdomain", true],
    ["change our domain name", true],
    // The address word alone counts unless an element link or a context word says otherwise.
    ["change the address", true],
    ["shorten the url, it is too long", true],
    ["update the footer link url", false],
    ["change the button link url to the menu", false],
    ["change the contact address on the page", false],
    ["update the shipping address field", false],
    // No address word, or no change verb.
    ["change the button colour to green", false],
    ["the address is wrong", false],
    ["the site address is ugly", false],
    // Turkish, with and without its letters' marks.
    ["Sitenin adresini değiştir", true],
    ["sitenin adresini degistir", true],
    ["ÜRÜNÜN LİNKİNİ DEĞİŞTİR", true],
    ["Alan adını kısalt", true],
    ["alan adini kisalt", true],
    ["Yayın adresi daha kısa olsun", true],
    ["uygulamanın url'ini sadeleştir", true],
    ["altalan farklı yap", true],
    ["İletişim sayfasındaki adresi güncelle", false],
    ["Butondaki linki değiştir", false],
    ["Teslimat adresi alanını düzenle ve yenile", false],
    ["Kartın rengini değiştir", false],
    ["Adres yanlış", false],
  ])("%j: %s", (text, expected) => {
    expect(isAddressChangeRequest(text, domain)).toBe(expected);
  });

  it("names the service's own domain as a strong sign only when one is set", () => {
    expect(isAddressChangeRequest("change shop.example-host.io please", "example-host.io")).toBe(true);
    expect(isAddressChangeRequest("change shop.example-host.io please", "")).toBe(false);
  });
});

describe("reading and deciding a note", () => {
  it.each([
    [undefined, { id: "", note: "", project: null }],
    [{ id: 7, note: "  make it blue \n", project: "" }, { id: "7", note: "make it blue", project: null }],
    [{ id: "ab", note: "x", project: "/p/a" }, { id: "ab", note: "x", project: "/p/a" }],
  ])("%j reads as %j", (payload, note) => {
    expect(readWebEditNote(payload)).toEqual(note);
  });

  it.each([
    ["   ", "/p/a", "/p/a", false, "empty"],
    ["blue", null, "/p/a", false, "wrong_project"],
    ["blue", "/p/a", null, false, "wrong_project"],
    ["blue", "/p/a", "/p/a/", false, "wrong_project"],
    ["blue", "/p/a", "/p/a", true, "busy"],
    ["blue", "/p/a", "/p/a", false, "run"],
  ])("note %j in %s from panel %s (busy %s) is %s", (note, store, panel, busy, decision) => {
    expect(webEditDecision(note, store, panel, busy)).toBe(decision);
  });

  it.each<[ChangeOutcome, WebEditStatus]>([
    ["started", "accepted"],
    ["busy", "busy"],
    // The panel keeps the note: the decision on a held fix waits at the computer.
    ["held", "needs_confirm"],
    ["no-auth", "no_auth"],
    ["no-claude", "no_claude"],
    ["no-node", "no_node"],
    ["aup-blocked", "aup_blocked"],
    ["invalid", "empty"],
    ["error", "unknown"],
    ["cancelled", "unknown"],
  ])("outcome %s answers %s", (outcome, status) => {
    expect(webEditAckStatus(outcome)).toBe(status);
  });

  it("sends an answer for a note with an id only, and ignores a failing answer", async () => {
    const bridge = installFakeBridge().fail("web_edit_ack", "no such note");
    ackWebEdit("", "accepted");
    ackWebEdit("abc", "busy");
    await bridge.settle();
    expect(bridge.callsOf("web_edit_ack").map((c) => c.args)).toEqual([{ id: "abc", status: "busy" }]);
  });
});

// A workspace with one product folder, a clock the test moves, and a change starter that
// answers with the outcomes the test queues.
function workspace(options: { outcomes?: ChangeOutcome[]; busy?: boolean } = {}) {
  const log: string[] = [];
  const acks: [string, WebEditStatus][] = [];
  const notices: (WebEditNotice | null)[] = [];
  const outcomes = [...(options.outcomes ?? [])];
  const state = { now: 1_000_000, busy: options.busy ?? false };
  const deps: NoteHandlerDeps = {
    projectDir: () => "/p/cafe",
    busy: () => state.busy,
    now: () => state.now,
    lang: () => "en",
    publishDomain: () => domain,
    ack: (id, status) => {
      log.push(`ack ${status}`);
      acks.push([id, status]);
    },
    setNotice: (notice) => notices.push(notice),
    runWebChange: async (note) => {
      log.push(`run ${note}`);
      return outcomes.shift() ?? "started";
    },
  };
  return { handle: createWebEditHandler(deps), log, acks, notices, state };
}

const note = (text: string, id = "n1", project: string | null = "/p/cafe") => ({ id, note: text, project });

describe("the note handler", () => {
  it("answers a repeat within ten minutes as a duplicate and judges it afresh after", async () => {
    const w = workspace();
    await w.handle(note("make the header blue", "n1"));
    w.state.now += duplicateWindowMs - 1;
    await w.handle(note("  make the header blue ", "n2"));
    w.state.now += 1;
    await w.handle(note("make the header blue", "n3"));
    expect(w.acks).toEqual([
      ["n1", "accepted"],
      ["n2", "duplicate"],
      ["n3", "accepted"],
    ]);
    expect(w.log.filter((line) => line.startsWith("run"))).toHaveLength(2);
  });

  it("does not count a refused change as started", async () => {
    const w = workspace({ outcomes: ["no-claude", "started"] });
    await w.handle(note("add a footer", "n1"));
    await w.handle(note("add a footer", "n2"));
    expect(w.acks).toEqual([
      ["n1", "no_claude"],
      ["n2", "accepted"],
    ]);
  });

  it("tests busy before duplicates and never starts a run while busy", async () => {
    const w = workspace();
    await w.handle(note("add a footer", "n1"));
    w.state.busy = true;
    await w.handle(note("add a footer", "n2"));
    expect(w.acks[1]).toEqual(["n2", "busy"]);
    expect(w.notices.at(-1)).toBe("busy");
    expect(w.log.filter((line) => line.startsWith("run"))).toHaveLength(1);
  });

  it("answers a note without a panel folder as wrong project and sets the notice", async () => {
    const w = workspace();
    await w.handle(note("add a footer", "n1", null));
    await w.handle(note("add a footer", "n2", "/p/other"));
    expect(w.acks).toEqual([
      ["n1", "wrong_project"],
      ["n2", "wrong_project"],
    ]);
    expect(w.notices).toEqual(["wrongProject", "wrongProject"]);
    expect(w.log.some((line) => line.startsWith("run"))).toBe(false);
  });

  it("answers an empty note without touching the notice", async () => {
    const w = workspace();
    await w.handle(note("   "));
    expect(w.acks).toEqual([["n1", "empty"]]);
    expect(w.notices).toEqual([]);
  });

  it("handles a note without an id but sends no answer for it", async () => {
    const bridge = installFakeBridge().handle("web_edit_ack", null);
    const runs: string[] = [];
    const handle = createWebEditHandler({
      projectDir: () => "/p/cafe",
      busy: () => false,
      now: () => 0,
      lang: () => "tr",
      publishDomain: () => domain,
      ack: ackWebEdit,
      setNotice: () => {},
      runWebChange: async (text, lang) => {
        runs.push(`${lang}:${text}`);
        return "started";
      },
    });
    await handle({ note: "başlığı mavi yap", project: "/p/cafe" });
    await bridge.settle();
    expect(runs).toEqual(["tr:başlığı mavi yap"]);
    expect(bridge.callsOf("web_edit_ack")).toEqual([]);
  });

  it("answers an address change with needs_confirm before the founder is asked", async () => {
    const w = workspace({ outcomes: ["cancelled"] });
    await w.handle(note("change the site address to something shorter"));
    expect(w.log).toEqual(["ack needs_confirm", "run change the site address to something shorter"]);
    expect(w.acks).toHaveLength(1);
  });

  it.each<[ChangeOutcome, WebEditNotice | undefined]>([
    ["busy", "busy"],
    ["error", "notStarted"],
    ["invalid", "notStarted"],
    ["started", undefined],
    ["no-claude", undefined],
  ])("after an answered address change, the outcome %s leaves the notice %s", async (outcome, notice) => {
    const w = workspace({ outcomes: [outcome] });
    await w.handle(note("rename the app url"));
    expect(w.notices.slice(1)).toEqual(notice ? [notice] : []);
  });
});

describe("starting a change request", () => {
  function starter(answers: { confirm?: boolean | Error; outcomes?: string[]; throws?: boolean; ends?: boolean } = {}) {
    const calls: string[] = [];
    const deps = {
      publishDomain: domain,
      confirmAddressChange: vi.fn(async () => {
        if (answers.confirm instanceof Error) throw answers.confirm;
        return answers.confirm ?? true;
      }),
      openCustomDomain: vi.fn(),
      iterate: vi.fn((request: string, lang: string, options: { onOutcome: (o: string) => void }) => {
        calls.push(`${lang}:${request}`);
        if (answers.throws) return Promise.reject(new Error("boom"));
        for (const outcome of answers.outcomes ?? []) options.onOutcome(outcome);
        // The change run itself goes on long after its outcome.
        return answers.ends ? Promise.resolve() : new Promise<void>(() => {});
      }),
    };
    return { deps, calls };
  }

  it("asks about an address change and opens the domain panel when declined", async () => {
    const { deps, calls } = starter({ confirm: false });
    expect(await runWebChange("change the site address", "en", deps)).toBe("cancelled");
    expect(deps.openCustomDomain).toHaveBeenCalledOnce();
    expect(calls).toEqual([]);
  });

  it("a dialog that fails counts as declined", async () => {
    const { deps } = starter({ confirm: new Error("no dialog") });
    expect(await runWebChange("change the site address", "en", deps)).toBe("cancelled");
  });

  it("runs a confirmed address change and answers with its first outcome", async () => {
    const { deps, calls } = starter({ confirm: true, outcomes: ["started", "busy"] });
    expect(await runWebChange("change the site address", "tr", deps)).toBe("started");
    expect(calls).toEqual(["tr:change the site address"]);
  });

  it("asks nothing for an ordinary change", async () => {
    const { deps } = starter({ outcomes: ["no-node"] });
    expect(await runWebChange("make the title bigger", "en", deps)).toBe("no-node");
    expect(deps.confirmAddressChange).not.toHaveBeenCalled();
  });

  it("a run that fails or ends without an outcome answers error", async () => {
    expect(await runWebChange("make it bigger", "en", starter({ throws: true }).deps)).toBe("error");
    expect(await runWebChange("make it bigger", "en", starter({ ends: true }).deps)).toBe("error");
  });
});
