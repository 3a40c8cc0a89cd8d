import { describe, expect, it } from "vitest";
import { churnText, costText, moneyText, problemFlows, readMetrics, relativeTimeText } from "./observe";

describe("the panel's figures", () => {
  it("reads the metrics, keeping null error data apart from an empty list", () => {
    expect(readMetrics({ users: 1200, newUsers7d: 31, tables: [{ name: "orders", count: 4 }, { count: 2 }], errors: null })).toEqual({
      users: 1200,
      newUsers7d: 31,
      revenue: null,
      tables: [{ name: "orders", count: 4 }],
      errors: null,
    });
    expect(readMetrics({ errors: [] }).errors).toEqual([]);
    expect(readMetrics("nonsense")).toMatchObject({ users: 0, newUsers7d: 0, tables: [], errors: null });
  });

  it.each<[string, number, string]>([
    ["usd", 12345.5, "$12,345.5"],
    ["eur", 990, "€990"],
    ["TRY", 1000000, "₺1,000,000"],
    ["gbp", 5, "$5"],
  ])("writes revenue in %s", (currency, amount, text) => {
    expect(moneyText(currency, amount)).toBe(text);
  });

  it.each<[number, "tr" | "en", string]>([
    [0.0425, "en", "%4.3"],
    [0.0425, "tr", "%4,3"],
    [0.03, "tr", "%3,0"],
    [0.03, "en", "%3.0"],
    [0, "en", "%0.0"],
  ])("writes a churn of %s in %s as %s: the sign first, one decimal", (rate, lang, text) => {
    expect(churnText(rate, lang)).toBe(text);
  });

  it("writes the cost with the dollar sign first and two decimals", () => {
    expect(costText(0.8)).toBe("$0.80");
  });

  it("joins flows that read the same, summing counts and keeping the latest time", () => {
    expect(
      problemFlows(
        [
          { flow: "checkout", message: "a", count: 3, lastAt: "2026-12-15T10:00:00Z" },
          { flow: "Checkout", message: "b", count: 2, lastAt: "2026-12-15T12:00:00Z" },
          { flow: "", message: "c", count: 1, lastAt: "2026-12-14T09:00:00Z" },
        ],
        "en",
      ),
    ).toEqual([
      { label: "Checkout", count: 5, lastAt: "2026-12-15T12:00:00Z" },
      { label: null, count: 1, lastAt: "2026-12-14T09:00:00Z" },
    ]);
  });
});

describe("how long ago", () => {
  const now = Date.parse("2026-12-15T12:00:00Z");
  it.each<[string, "tr" | "en", string]>([
    ["2026-12-15T12:00:00Z", "en", "now"],
    ["2026-12-15T12:00:30Z", "en", "now"],
    ["2026-12-15T11:59:15Z", "en", "45 seconds ago"],
    ["2026-12-15T11:55:00Z", "en", "5 minutes ago"],
    ["2026-12-15T09:00:00Z", "en", "3 hours ago"],
    ["2026-12-14T12:00:00Z", "en", "yesterday"],
    ["2026-12-10T12:00:00Z", "tr", "5 gün önce"],
    ["not a time", "en", ""],
  ])("%s in %s reads %s", (iso, lang, text) => {
    expect(relativeTimeText(iso, lang, now)).toBe(text);
  });
});
