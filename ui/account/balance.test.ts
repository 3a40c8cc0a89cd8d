import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../shell/testing/fakeBridge";
import { initialAuthState, useAuthStore } from "./authStore";
import { balanceColor, fetchBalance, formatBalance } from "./balance";
import { installFakeFetch, reply } from "./testing/fakeFetch";

beforeEach(() => {
  installFakeBridge({ config: { serviceBaseUrl: "https://svc.example/" } });
  useAuthStore.setState({ ...initialAuthState(), nirabToken: "tok-1", mode: "nirab", managedAi: true });
});
afterEach(() => vi.unstubAllGlobals());

describe("the balance as the founder sees it", () => {
  it.each([
    [0, "$0.00", "danger"],
    [4_999, "$0.00", "danger"],
    [5_000, "$0.01", "danger"],
    [1_005_000, "$1.01", "danger"],
    [2_675_000, "$2.68", "danger"],
    [9_999_999, "$10.00", "danger"],
    [10_000_000, "$10.00", "warn"],
    [12_345_678, "$12.35", "warn"],
    [49_999_999, "$50.00", "warn"],
    [50_000_000, "$50.00", "positive"],
    [1_234_560_000, "$1,234.56", "positive"],
    [-2_500_000, "-$2.50", "danger"],
  ])("%i micros read %s in the %s colour", (micros, text, colour) => {
    expect(formatBalance(micros, "en")).toBe(text);
    expect(balanceColor(micros)).toBe(colour);
  });

  it.each([
    [14_500_000, "14,50\u00a0$"],
    [0, "0,00\u00a0$"],
    [1_005_000, "1,01\u00a0$"],
    [1_234_560_000, "1.234,56\u00a0$"],
    [-2_500_000, "-2,50\u00a0$"],
  ])("%i micros read %s in Turkish", (micros, text) => {
    expect(formatBalance(micros, "tr")).toBe(text);
  });
});

describe("reading the balance", () => {
  it.each([
    ["a balance", reply(200, { balanceMicros: 12_345_678 }), 12_345_678],
    ["no balanceMicros", reply(200, {}), 0],
    ["a null balance", reply(200, { balanceMicros: null }), 0],
    ["a balance that is not a number", reply(200, { balanceMicros: "12" }), null],
    ["a 401", reply(401, { error: "unauthorized" }), null],
    ["a 500", reply(500, { balanceMicros: 5 }), null],
    ["a page instead of JSON", reply(200, "<html></html>"), null],
    ["no network", new TypeError("Load failed"), null],
  ])("from %s", async (_, answer, micros) => {
    const net = installFakeFetch(() => answer);
    expect(await fetchBalance()).toBe(micros);
    expect(net.calls.map((call) => [call.method, call.url, call.headers["x-api-key"]])).toEqual([
      ["GET", "https://svc.example/api/account/balance", "tok-1"],
    ]);
  });

  it("asks nothing without a token", async () => {
    const net = installFakeFetch(() => reply(200, { balanceMicros: 1 }));
    useAuthStore.setState({ nirabToken: null });
    expect(await fetchBalance()).toBeNull();
    expect(net.calls).toHaveLength(0);
  });
});
