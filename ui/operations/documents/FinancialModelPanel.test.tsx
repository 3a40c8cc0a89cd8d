import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { i18n } from "../../i18n";
import { FinancialModelPanel, type FinancialModelPanelProps } from "./FinancialModelPanel";

let copied: string[];

beforeEach(async () => {
  await i18n.changeLanguage("en");
  copied = [];
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (text: string) => void copied.push(text) } });
});

afterEach(() => {
  vi.useRealTimers();
  delete (navigator as { clipboard?: unknown }).clipboard;
});

function renderPanel(overrides: Partial<Omit<FinancialModelPanelProps, "onMarkdown" | "onClose">> = {}) {
  const props = { startingArpu: 12, currency: "usd", projectDir: null, lang: "en" as const, onMarkdown: vi.fn<(markdown: string) => void>(), onClose: vi.fn(), ...overrides };
  const view = render(<FinancialModelPanel {...props} />);
  return { props, view };
}

const field = (key: string) => document.querySelector(`[data-financial-field="${key}"]`) as HTMLInputElement;
const result = (key: string) => document.querySelector(`[data-financial-result="${key}"]`) as HTMLElement;
const results = () =>
  Object.fromEntries(["ltv", "ltvCac", "payback", "mrr12", "burn", "runway"].map((key) => [key, `${result(key).textContent} ${result(key).getAttribute("data-rating")}`.trim()]));
const panelState = () => document.querySelector("[data-financial-panel]")?.getAttribute("data-financial-panel");

describe("the financial model panel", () => {
  it("starts from the pricing's ARPU and its own defaults, and hands nothing on until the founder changes a field", () => {
    const { props } = renderPanel();
    expect(["arpu", "grossMarginPct", "monthlyChurnPct", "cac", "newCustomersPerMonth", "fixedMonthlyCost", "startingCash"].map((key) => field(key).value)).toEqual([
      "12",
      "80",
      "5",
      "50",
      "20",
      "2000",
      "20000",
    ]);
    expect(results()).toEqual({
      ltv: "$192",
      ltvCac: "3.8× ok",
      payback: "5.2 mo good",
      mrr12: "$2,206",
      burn: "$1,235",
      runway: "16.2 mo good",
    });
    expect(panelState()).toBe("defaults");
    expect(props.onMarkdown).not.toHaveBeenCalled();
    expect(document.querySelector('[data-action="financial-pdf"]')).toBeNull();
  });

  it("recomputes on every edit and hands the model on from the first change", () => {
    const { props } = renderPanel();
    fireEvent.change(field("arpu"), { target: { value: "20" } });
    expect(results()).toMatchObject({ ltv: "$320", ltvCac: "6.4× good", payback: "3.1 mo good", mrr12: "$3,677", burn: "$58", runway: "343 mo good" });
    expect(panelState()).toBe("changed");
    const handed = props.onMarkdown.mock.calls.at(-1)?.[0] as string;
    expect(handed).toContain("$320");
    fireEvent.change(field("monthlyChurnPct"), { target: { value: "10" } });
    expect(results()).toMatchObject({ ltv: "$160", ltvCac: "3.2× ok" });
    expect(props.onMarkdown.mock.calls.at(-1)?.[0]).toContain("$160");
  });

  it("marks a number it cannot read and keeps computing with the last one it could", () => {
    const { props } = renderPanel();
    fireEvent.change(field("cac"), { target: { value: "25" } });
    expect(results()).toMatchObject({ ltvCac: "7.7× good" });
    fireEvent.change(field("cac"), { target: { value: "twenty" } });
    expect(field("cac").getAttribute("aria-invalid")).toBe("true");
    expect(document.querySelector('[data-financial-unreadable="cac"]')).not.toBeNull();
    expect(results()).toMatchObject({ ltvCac: "7.7× good" });
    fireEvent.change(field("cac"), { target: { value: "1,234.5" } });
    expect(document.querySelector("[data-financial-unreadable]")).toBeNull();
    expect(results()).toMatchObject({ ltvCac: "0.2× critical" });
    expect(props.onMarkdown).toHaveBeenCalled();
  });

  it("reads and writes numbers the Turkish way in Turkish", async () => {
    await i18n.changeLanguage("tr");
    renderPanel({ startingArpu: 9.99, lang: "tr", currency: "try" });
    expect(field("arpu").value).toBe("9,99");
    fireEvent.change(field("startingCash"), { target: { value: "1.000.000" } });
    expect(document.querySelector("[data-financial-unreadable]")).toBeNull();
    fireEvent.change(field("startingCash"), { target: { value: "1,000,5" } });
    expect(document.querySelector('[data-financial-unreadable="startingCash"]')).not.toBeNull();
  });

  it("copies the model as it stands, says so for a moment, and closes", async () => {
    vi.useFakeTimers();
    const { props } = renderPanel();
    fireEvent.change(field("arpu"), { target: { value: "20" } });
    const copy = document.querySelector('[data-action="copy-financial"]') as HTMLButtonElement;
    expect(copy.textContent).toBe("Copy");
    await act(async () => fireEvent.click(copy));
    expect(copied).toHaveLength(1);
    expect(copied[0]).toContain("$320");
    expect(copied[0]).toBe(props.onMarkdown.mock.calls.at(-1)?.[0]);
    expect(copy.textContent).toBe("Copied");
    act(() => vi.advanceTimersByTime(1799));
    expect(copy.textContent).toBe("Copied");
    act(() => vi.advanceTimersByTime(1));
    expect(copy.textContent).toBe("Copy");
    fireEvent.click(document.querySelector('[data-action="close-financial"]')!);
    expect(props.onClose).toHaveBeenCalledOnce();
  });
});
