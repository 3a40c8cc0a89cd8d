import { beforeEach, describe, expect, it } from "vitest";
import { appendHealSuccess } from "../../projects/projectsStore";
import {
  canAutoHeal,
  errorsOfMetrics,
  forgetHealAttempts,
  healEstimateUsd,
  healSignature,
  healTargetKey,
  isAutoHealAllowed,
  isSignatureCoolingDown,
  loadHandledHeals,
  markHealsHandled,
  markSignatureAttempt,
  pickHealTargets,
  recordAutoHeal,
  type AutoHealFacts,
  type HealError,
} from "./policy";

const error = (flow: string, message: string, count: number): HealError => ({ flow, message, count, lastAt: "2026-12-15T10:00:00Z" });
const none = new Set<string>();

beforeEach(() => {
  localStorage.clear();
  forgetHealAttempts();
});

describe("picking what to heal", () => {
  it.each<[string, HealError[] | null, { targets: [string, number][]; estimateUsd: number; auto: boolean } | null]>([
    ["counts 2, 5 and 9: the 9 and the 5, not automatic", [error("a", "x", 2), error("b", "y", 5), error("c", "z", 9)], { targets: [["c", 9], ["b", 5]], estimateUsd: 0.8, auto: false }],
    ["a single error counted 3 times: automatic at 0.40", [error("pay", "boom", 3)], { targets: [["pay", 3]], estimateUsd: 0.4, auto: true }],
    ["four worth healing: the three highest", [error("a", "1", 4), error("b", "2", 7), error("c", "3", 5), error("d", "4", 6)], { targets: [["b", 7], ["d", 6], ["c", 5]], estimateUsd: 1.2, auto: false }],
    ["equal counts keep the service's order", [error("first", "1", 4), error("second", "2", 4)], { targets: [["first", 4], ["second", 4]], estimateUsd: 0.8, auto: false }],
    ["nothing counted 3 times", [error("a", "x", 2), error("b", "y", 1)], null],
    ["no errors", [], null],
    ["no error data", null, null],
  ])("%s", (_name, errors, expected) => {
    const plan = pickHealTargets(errors, none);
    if (!expected) return expect(plan).toBeNull();
    expect(plan?.targets.map((t) => [t.flow, t.count])).toEqual(expected.targets);
    expect(plan?.estimateUsd).toBe(expected.estimateUsd);
    expect(plan?.auto).toBe(expected.auto);
    // The plan's targets carry no time.
    expect(Object.keys(plan!.targets[0]).sort()).toEqual(["count", "flow", "message"]);
  });

  it("costs 0.40 a target, and at least one", () => {
    expect([0, 1, 2, 3].map((n) => healEstimateUsd(Array.from({ length: n })))).toEqual([0.4, 0.4, 0.8, 1.2]);
  });

  it("keys a target by flow and message, and signs a plan by its sorted keys", () => {
    expect(healTargetKey({ flow: "pay", message: "boom" })).toBe("pay\u241Fboom");
    expect(healSignature([{ flow: "b", message: "2" }, { flow: "a", message: "1" }])).toBe("a\u241F1\u241Eb\u241F2");
  });

  it("reads only well-formed error entries of the metrics", () => {
    expect(errorsOfMetrics({ errors: null })).toBeNull();
    expect(errorsOfMetrics({})).toBeNull();
    expect(errorsOfMetrics({ errors: [{ message: "m", count: 3 }, "x", { flow: "f" }, { flow: 1, message: "n", count: "4", lastAt: 5 }] })).toEqual([
      { flow: "", message: "m", count: 3, lastAt: "" },
      { flow: "", message: "n", count: 0, lastAt: "" },
    ]);
  });
});

describe("the handled set", () => {
  it("hides the errors after Not now, and a new error still comes", () => {
    const offered = pickHealTargets([error("cart", "x", 9), error("cart", "y", 5)], loadHandledHeals("p1"))!;
    markHealsHandled("p1", offered);
    expect(pickHealTargets([error("cart", "x", 9), error("cart", "y", 5)], loadHandledHeals("p1"))).toBeNull();
    const next = pickHealTargets([error("cart", "x", 9), error("cart", "y", 5), error("login", "z", 4)], loadHandledHeals("p1"));
    expect(next?.targets.map((t) => t.message)).toEqual(["z"]);
    // Per product.
    expect(pickHealTargets([error("cart", "x", 9)], loadHandledHeals("p2"))).not.toBeNull();
    expect(JSON.parse(localStorage.getItem("nirab.heal.handled.p1")!)).toEqual(["cart\u241Fx", "cart\u241Fy"]);
  });

  it.each([["not json", "{"], ["not a list", '{"a":1}'], ["mixed entries", '["a\u241Fb", 3, null]']])("reads %s as far as it can", (_name, stored) => {
    localStorage.setItem("nirab.heal.handled.p1", stored);
    expect([...loadHandledHeals("p1")]).toEqual(stored.startsWith("[") ? ["a\u241Fb"] : []);
  });

  it("ignores a storage that refuses to write", () => {
    const refusing = { getItem: () => null, setItem: () => { throw new Error("quota"); } };
    expect(() => markHealsHandled("p1", { targets: [{ flow: "a", message: "b", count: 3 }] }, refusing)).not.toThrow();
  });
});

describe("how often the background heal may try", () => {
  const t0 = 1_800_000_000_000;
  const minute = 60_000;

  it("refuses a fourth automatic heal of one product within an hour", () => {
    recordAutoHeal("p1", t0);
    recordAutoHeal("p1", t0 + 10 * minute);
    recordAutoHeal("p1", t0 + 20 * minute);
    expect(canAutoHeal("p1", t0 + 30 * minute)).toBe(false);
    expect(canAutoHeal("p2", t0 + 30 * minute)).toBe(true);
    // The first one leaves the hour.
    expect(canAutoHeal("p1", t0 + 60 * minute)).toBe(true);
  });

  it("does not try the same signature again within 30 minutes", () => {
    const signature = pickHealTargets([error("pay", "boom", 3)], none)!.signature;
    expect(isSignatureCoolingDown("p1", signature, t0)).toBe(false);
    markSignatureAttempt("p1", signature, t0);
    expect(isSignatureCoolingDown("p1", signature, t0 + 29 * minute)).toBe(true);
    expect(isSignatureCoolingDown("p2", signature, t0 + 29 * minute)).toBe(false);
    expect(isSignatureCoolingDown("p1", "other", t0 + 29 * minute)).toBe(false);
    expect(isSignatureCoolingDown("p1", signature, t0 + 30 * minute)).toBe(false);
  });

  const allowed: AutoHealFacts = {
    authReady: true,
    currentProjectId: "p1",
    status: "done",
    hasBackend: true,
    quiescent: true,
    canAuto: true,
    holdsFounderWork: false,
    awaitsFounder: false,
  };
  it.each<[string, Partial<AutoHealFacts>, boolean]>([
    ["everything in place", {}, true],
    ["the AI not ready", { authReady: false }, false],
    ["no product", { currentProjectId: null }, false],
    ["a product still building", { status: "building" }, false],
    ["no backend", { hasBackend: false }, false],
    ["other work running", { quiescent: false }, false],
    ["the hour's heals used up", { canAuto: false }, false],
    ["generated documents a change would clear", { holdsFounderWork: true }, false],
    ["an earlier heal's runnable changes waiting for the founder", { awaitsFounder: true }, false],
  ])("allows the background heal with %s: %s", (_name, patch, expected) => {
    expect(isAutoHealAllowed({ ...allowed, ...patch })).toBe(expected);
  });
});

describe("the heal log", () => {
  it("of 250 recent heals keeps the 200 newest", () => {
    const now = 1_800_000_000_000;
    const log = Array.from({ length: 250 }, (_, i) => now - (250 - i) * 1000);
    const kept = appendHealSuccess(log, now);
    expect(kept).toHaveLength(200);
    expect(kept[0]).toBe(log[51]);
    expect(kept.at(-1)).toBe(now);
  });
});
