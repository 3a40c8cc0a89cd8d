import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { buildDefaults, useBuildStore } from "../../pipeline/buildStore";
import { i18n } from "../../i18n";
import { createScreenStore, ScreenContext } from "../../workspace/screenState";
import { InvestorPanelView } from "./InvestorPanelView";
import { InvestorSimPanel, type InvestorSimPanelProps } from "./InvestorSimPanel";
import { SimZone } from "./SimZone";
import { takeDocumentTicket, useDocumentTimeouts } from "../documents/lateResult";
import type { SimFinding, SimResult } from "../../prompts/simResult";

const finding = (id: string, severity: SimFinding["severity"], fixable: SimFinding["fixable"], title: string): SimFinding => ({
  id,
  severity,
  area: "pricing",
  title,
  detail: `${title} detail`,
  whatAVCAsks: `${title}?`,
  fixable,
});

const result: SimResult = {
  persona: "angel",
  findings: [
    finding("f1", "question", "regenerate_pricing", "Prices unproven"),
    finding("f2", "red_flag", "product_iterate", "No sign-in"),
    finding("f3", "weak", "manual", "Solo founder"),
  ],
  cruxes: ["Why this team"],
  readinessNote: "Prove the prices first.",
  costUsd: 0.3,
};

beforeEach(async () => {
  await i18n.changeLanguage("en");
  useBuildStore.setState({ ...buildDefaults(), status: "done", projectDir: "/p/a", currentProjectId: "a" });
});

function renderZone() {
  const screenStore = createScreenStore();
  const runOne = vi.fn(async () => {});
  const runPanel = vi.fn(async () => {});
  useBuildStore.setState({ runInvestorSimulation: runOne, runInvestorPanel: runPanel, setSimPersona: (simPersona) => useBuildStore.setState({ simPersona }) });
  render(
    <ScreenContext.Provider value={screenStore}>
      <SimZone lang="en" onOpen={(panel) => screenStore.getState().set({ openPanel: panel })} />
    </ScreenContext.Provider>,
  );
  return { screenStore, runOne, runPanel };
}

const costLine = () => document.querySelector("[data-sim-cost]")!;

describe("the simulation block's cost guard", () => {
  it.each([
    ["one lens", "Run simulation", "runOne"],
    ["the panel", "Full panel (4 lenses)", "runPanel"],
  ] as const)("at 2.00 USD the first press on %s only asks, the second runs", (_case, label, which) => {
    const zone = renderZone();
    act(() => useBuildStore.setState({ simLoopCostUsd: 2 }));
    expect(costLine().textContent).toBe("≈ $0.30/run · loop: $2.00");
    expect(costLine().className).toContain("text-warn");
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(zone[which]).not.toHaveBeenCalled();
    expect(costLine().textContent).toBe("~$2.00 spent this loop (soft cap ~$2). Press again to continue.");
    expect(screen.getAllByRole("button", { name: "Run anyway" }).length).toBeGreaterThan(0);
    fireEvent.click(screen.getAllByRole("button", { name: "Run anyway" })[which === "runOne" ? 0 : 1]);
    expect(zone[which]).toHaveBeenCalledTimes(1);
    expect(costLine().textContent).toBe("≈ $0.30/run · loop: $2.00");
  });

  it("below the cap runs at the first press, with the line in the muted colour", () => {
    const zone = renderZone();
    act(() => useBuildStore.setState({ simLoopCostUsd: 1.99 }));
    expect(costLine().className).not.toContain("text-warn");
    fireEvent.click(screen.getByRole("button", { name: "Run simulation" }));
    expect(zone.runOne).toHaveBeenCalledTimes(1);
  });

  it("binds the lens choice, and keeps a single run and the panel apart", () => {
    renderZone();
    fireEvent.click(screen.getByRole("button", { name: "Unit-economics hawk" }));
    expect(useBuildStore.getState().simPersona).toBe("unit_economics");
    act(() => useBuildStore.setState({ simStatus: "generating" }));
    expect(screen.queryByRole("button", { name: "Angel investor" })).toBeNull();
    expect(screen.getByText(/Stress-testing through an investor's eyes/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Full panel (4 lenses)" }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector("[data-sim-cost]")).toBeNull();
    act(() => useBuildStore.setState({ simStatus: "idle", simPanelStatus: "generating", simPanelDone: 2 }));
    expect(screen.getByText("Panel: lens 2/4…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Run simulation" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows a ready result and panel with their open buttons, and a failed panel's retry", () => {
    const { screenStore } = renderZone();
    act(() => useBuildStore.setState({ simStatus: "ready", simResult: result, simPanelStatus: "ready", simPanel: [result, result, result, result] }));
    expect(screen.getByText("Simulation ready — 3 findings")).toBeTruthy();
    expect(screen.getByText("Panel ready — 4 lenses")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "View findings" }));
    expect(screenStore.getState().openPanel).toBe("investorSim");
    fireEvent.click(screen.getByRole("button", { name: "View panel" }));
    expect(screenStore.getState().openPanel).toBe("investorPanel");
    act(() => useBuildStore.setState({ simStatus: "error", simPanelStatus: "error", simPanel: null }));
    expect(screen.getAllByText("Couldn't run the simulation — could be a connection or load issue; try again.")).toHaveLength(2);
    expect(screen.getByRole("button", { name: "Run simulation" })).toBeTruthy();
  });
});

describe("a simulation under way", () => {
  it.each([
    ["one lens", "simStatus", "sim-stop"],
    ["the panel", "simPanelStatus", "sim-panel-stop"],
  ] as const)("offers Stop for %s, which stops its run and goes back to idle", (_case, field, action) => {
    renderZone();
    const ticket = takeDocumentTicket(useBuildStore, field)!;
    act(() => useBuildStore.setState({ [field]: "generating" }));
    const stop = document.querySelector(`[data-action="${action}"]`) as HTMLButtonElement;
    expect(stop.textContent).toBe("Stop");
    fireEvent.click(stop);
    expect(ticket.signal.aborted).toBe(true);
    expect(useBuildStore.getState()[field]).toBe("idle");
    expect(document.querySelector(`[data-action="${action}"]`)).toBeNull();
  });

  it("tells a lens or a panel whose run passed its time limit", () => {
    renderZone();
    act(() => {
      useBuildStore.setState({ simStatus: "error", simPanelStatus: "error" });
      useDocumentTimeouts.setState({ simStatus: true, simPanelStatus: true });
    });
    const sentence = "The AI took too long to answer, so I stopped it. Try again; if it keeps happening, contact Support.";
    expect(document.querySelector("[data-sim-error]")?.textContent).toBe(sentence);
    expect(document.querySelector("[data-sim-panel-error]")?.textContent).toBe(sentence);
    expect(screen.getByRole("button", { name: "Full panel (4 lenses)" })).toBeTruthy();
    act(() => useDocumentTimeouts.setState({ simStatus: false, simPanelStatus: false }));
  });

  it("stops from the viewer and closes it", () => {
    const { props } = renderViewer({ simStatus: "generating", result: null });
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(props.onStop).toHaveBeenCalledTimes(1);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

function renderViewer(overrides: Partial<InvestorSimPanelProps> = {}) {
  const props: InvestorSimPanelProps = {
    result,
    simStatus: "ready",
    persona: "angel",
    history: [],
    loopCostUsd: 0.3,
    projectDir: "/p/a",
    lang: "en",
    onRerun: vi.fn(),
    onFix: vi.fn(async () => {}),
    onStop: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
  const view = render(<InvestorSimPanel {...props} />);
  return { props, view };
}

describe("the simulation viewer", () => {
  it("groups the findings red flags first, each with its fix control", () => {
    renderViewer();
    const shownView = within(document.querySelector("[data-sim-viewer]") as HTMLElement);
    const groups = [...document.querySelectorAll("[data-sim-severity]")].map((group) => group.getAttribute("data-sim-severity"));
    expect(groups).toEqual(["red_flag", "weak", "question"]);
    expect(shownView.getByText("Red flag (1)")).toBeTruthy();
    expect(shownView.getByText("How a VC asks: No sign-in?")).toBeTruthy();
    expect(shownView.getByText("You'll need to handle this yourself as the founder (Nirab can't auto-fix it).")).toBeTruthy();
    expect(shownView.getByText("Prove the prices first.")).toBeTruthy();
    expect(shownView.getByText("Why this team")).toBeTruthy();
    expect(document.querySelector("[data-sim-lens]")?.textContent).toBe("Angel investor");
  });

  it("marks a fix while it runs, then shows it done and the re-run hint", async () => {
    let finish!: () => void;
    const onFix = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderViewer({ onFix });
    fireEvent.click(screen.getByRole("button", { name: "Fix pricing" }));
    expect(onFix).toHaveBeenCalledWith(result.findings[0]);
    expect((screen.getByRole("button", { name: "Fixing…" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Fix in product" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    expect(screen.getByText("Fixed ✓")).toBeTruthy();
    expect(screen.getByText("A fix was applied. Re-simulate to see the progress.")).toBeTruthy();
  });

  it("marks only the finding fixed when the agent gave two findings the same id", async () => {
    let finish!: () => void;
    const onFix = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const twins: SimResult = {
      ...result,
      findings: [finding("f1", "weak", "regenerate_pricing", "Prices unproven"), finding("f1", "weak", "regenerate_pricing", "Prices too low")],
    };
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    renderViewer({ result: twins, onFix });
    // Two children of one key are React's to mix up: none is given.
    expect(errors.mock.calls.filter((call) => String(call[0]).includes("same key"))).toEqual([]);
    errors.mockRestore();
    const controlOf = (title: string) => (screen.getByText(title).closest("[data-sim-finding]") as HTMLElement).querySelector("[data-sim-fix], [data-action^='sim-fix-']");
    fireEvent.click(within(screen.getByText("Prices too low").closest("[data-sim-finding]") as HTMLElement).getByRole("button", { name: "Fix pricing" }));
    expect(onFix).toHaveBeenCalledWith(twins.findings[1]);
    expect(controlOf("Prices too low")?.textContent).toBe("Fixing…");
    expect(controlOf("Prices unproven")?.textContent).toBe("Fix pricing");
    await act(async () => finish());
    expect(controlOf("Prices too low")?.textContent).toBe("Fixed ✓");
    expect((controlOf("Prices unproven") as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getAllByText("Fixed ✓")).toHaveLength(1);
  });

  it("leaves the control as it was when a fix fails", async () => {
    const onFix = vi.fn(async () => Promise.reject(new Error("fix-regenerate_pricing-failed")));
    renderViewer({ onFix });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Fix pricing" })));
    expect(screen.getByRole("button", { name: "Fix pricing" })).toBeTruthy();
    expect(screen.queryByText("A fix was applied. Re-simulate to see the progress.")).toBeNull();
  });

  it("asks before a product change and starts it only when approved", async () => {
    const { props } = renderViewer();
    fireEvent.click(screen.getByRole("button", { name: "Fix in product" }));
    expect(screen.getByText("This makes a real change to the product (rebuild + test, a few minutes). Approve?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(props.onFix).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Fix in product" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Approve & change" })));
    expect(props.onFix).toHaveBeenCalledWith(result.findings[1]);
  });

  it("asks for a new simulation once a change cleared the result, under the cap guard", () => {
    const onRerun = vi.fn();
    renderViewer({ result: null, loopCostUsd: 2.5, onRerun });
    expect(screen.getByText("The product/materials changed after a fix — re-simulate for up-to-date findings.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Copy" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Re-simulate" }));
    expect(onRerun).not.toHaveBeenCalled();
    expect(screen.getByText("~$2.50 spent this loop (soft cap ~$2). Press again to continue.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Run anyway" }));
    expect(onRerun).toHaveBeenCalledTimes(1);
  });

  it("shows the progress since the same lens's previous run", () => {
    const entry = (red: number, weak: number, question: number, cruxes: number, persona: SimResult["persona"] = "angel") => ({ red_flag: red, weak, question, cruxes, persona, at: 1 });
    renderViewer({ history: [entry(3, 1, 0, 1), entry(0, 0, 0, 0, "seed_vc"), entry(1, 1, 1, 1)] });
    const row = (key: string) => document.querySelector(`[data-sim-progress-row="${key}"]`)!;
    expect(row("red_flag").textContent).toBe("Red flag3 → 1(-2)");
    expect(row("question").textContent).toBe("Investor question0 → 1(+1)");
    expect(row("cruxes").textContent).toBe("Cruxes1 → 1(0)");
    expect(within(row("red_flag") as HTMLElement).getByText("(-2)").className).toContain("text-positive");
    expect(within(row("question") as HTMLElement).getByText("(+1)").className).toContain("text-warn");
  });
});

describe("the panel viewer", () => {
  it("shows one tab per lens with its number of findings, the first selected", () => {
    const second: SimResult = { ...result, persona: "unit_economics", findings: [result.findings[0]], readinessNote: "Fix CAC." };
    render(<InvestorPanelView results={[result, second]} projectDir="/p/a" lang="en" onClose={() => {}} />);
    expect(screen.getByRole("tab", { name: "Angel investor (3)" }).getAttribute("aria-selected")).toBe("true");
    const lens = () => within(document.querySelector("[data-sim-panel-lens]") as HTMLElement);
    expect(lens().getByText("Prove the prices first.")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Unit-economics hawk (1)" }));
    expect(lens().getByText("Fix CAC.")).toBeTruthy();
    expect(lens().queryByText("Prove the prices first.")).toBeNull();
    expect(screen.queryByRole("button", { name: "Fix pricing" })).toBeNull();
  });
});
