import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { initialAuthState, useAuthStore } from "../account/authStore";
import { buildDefaults, type BuildState, type BuildStatus } from "../pipeline/buildState";
import { useBuildStore } from "../pipeline/buildStore";
import { useProjectsStore, type ProjectRecord } from "../projects/projectsStore";
import { i18n } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { WorkspaceScreen } from "./WorkspaceScreen";
import { answering } from "../agent/testing/streamedChild";
import { installPreviewActions } from "../pipeline/previewActions";
import { installPublishActions, type PublishDeps } from "../operations/publish/publish";
import { forgetSandboxForTests, founderRunOptions } from "../agent/sandbox";
import { installHeldGate } from "../pipeline/heldGate";
import { workspaceSlots } from "./slots/slots";

let bridge: FakeBridge;
let listenerIds = 0;

beforeEach(async () => {
  // jsdom lays nothing out and has no scrolling of its own.
  Element.prototype.scrollIntoView = () => {};
  await i18n.changeLanguage("en");
  listenerIds = 0;
  bridge = installFakeBridge()
    .handle("event.listen", () => ++listenerIds)
    .handle("event.unlisten", null)
    .handle("app.version", "0.8.14")
    .handle("exec_streamed", answering({ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 }))
    .handle("dialog.confirm", false)
    .handle("kill_process", null)
    .handle("sandbox_status", { available: true });
  forgetSandboxForTests();
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true, mode: "byok", anthropicKey: "sk-ant-x" });
  useProjectsStore.setState({ projects: [] });
  useBuildStore.setState(buildDefaults());
});

const record: ProjectRecord = {
  id: "p1",
  idea: "An ordering app for cafés. Customers order from the table.",
  projectDir: "/home/f/NirabProjects/cafe",
  createdAt: Date.UTC(2026, 0, 5),
  testStatus: "pass",
  regressionSignal: "ok",
  reviewVerdict: "clean",
  costUsd: 1.5,
};

// A product in hand in each status, as the runs leave it.
function stateFor(status: BuildStatus): Partial<BuildState> {
  const product = { projectDir: record.projectDir, idea: record.idea, spec: "# Café\n\nOrders from the table.", plan: ["Menu", "Orders"], planStep: 1 };
  switch (status) {
    case "done":
      return { ...product, status, currentProjectId: "p1", testStatus: "pass", regressionSignal: "ok", reviewResult: { verdict: "clean", summary: "" }, costUsd: 1.5 };
    case "error":
      return { ...product, status, error: "claude-max-turns", runLane: "build" };
    case "blocked":
      return { status, blockedCategory: "fraud", idea: "x" };
    default:
      return { ...product, status, buildStartedAt: Date.now() - 65_000, buildActivityKey: "write", claudeVersion: "2.1.3" };
  }
}

const statuses: BuildStatus[] = [
  "idle",
  "checking",
  "spec",
  "review-spec",
  "building",
  "testing",
  "healing",
  "reviewing",
  "done",
  "error",
  "blocked",
  "interrupted",
  "no-claude",
  "no-node",
];

const viewOf: Record<BuildStatus, string> = {
  idle: "home",
  checking: "checking",
  spec: "spec-preparing",
  "review-spec": "spec-review",
  building: "build-progress",
  testing: "testing",
  healing: "build-progress",
  reviewing: "reviewing",
  done: "done",
  error: "error",
  blocked: "blocked",
  interrupted: "interrupted",
  "no-claude": "no-claude",
  "no-node": "no-node",
};

// A text key left on screen means a lookup without its text.
const rawKey = /\b(?:build|reference|projectType|capabilities|similar|brainstorm|footer)\.[A-Za-z]/;

describe("every status in both languages", () => {
  it.each(statuses.flatMap((status) => (["en", "tr"] as const).map((lang) => [status, lang] as const)))("%s in %s", async (status, lang) => {
    await i18n.changeLanguage(lang);
    useProjectsStore.setState({ projects: [record] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor(status) });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    const main = document.querySelector("[data-workspace]")!;
    expect(main.getAttribute("data-status")).toBe(status);
    // The views of a run and of a finished product arrive with their own chunk.
    await waitFor(() => expect(main.querySelector(`[data-view="${viewOf[status]}"]`)).not.toBeNull());
    expect(main.textContent).not.toMatch(rawKey);
    expect(main.textContent?.length).toBeGreaterThan(20);
  });
});

describe("the screen's frame", () => {
  it("registers the close guard and the web-edit listener once, and removes them on unmount", async () => {
    const view = render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    const listened = bridge.callsOf("event.listen").map((call) => call.args.event);
    expect(listened).toEqual(expect.arrayContaining(["window://close-requested", "nirab-web-edit"]));
    expect(bridge.listenerCount("nirab-web-edit")).toBe(1);
    view.unmount();
    await act(() => bridge.settle());
    expect(bridge.listenerCount("nirab-web-edit")).toBe(0);
    expect(bridge.callsOf("event.unlisten").map((call) => call.args.event)).toEqual(expect.arrayContaining(["nirab-web-edit", "window://close-requested"]));
  });

  it("asks before closing while building and keeps the build when declined", async () => {
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("building") });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    await act(async () => {
      bridge.emit("window://close-requested", null);
      await bridge.settle();
    });
    expect(bridge.callsOf("dialog.confirm")[0].args.message).toBe("A build is in progress. Stop it? Progress will be lost.");
    expect(bridge.callsOf("window.destroy")).toEqual([]);
    expect(useBuildStore.getState().status).toBe("building");
  });

  it("shows the outdated-agent banner until dismissed", async () => {
    bridge.handle("exec_streamed", answering({ stdout: "1.9.9 (Claude Code)\n", stderr: "", code: 0 }));
    const user = userEvent.setup();
    render(<WorkspaceScreen />);
    const banner = await screen.findByText("Your Claude Code version (1.9.9) may be outdated. Updating makes it run more reliably.");
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(banner.isConnected).toBe(false);
  });

  it("shows no banner for a current agent or none at all", async () => {
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(document.querySelector("[data-agent-update]")).toBeNull();
  });

  it("dismisses a similar-product prompt whose product left the list", async () => {
    useProjectsStore.setState({ projects: [record] });
    useBuildStore.setState({ ...buildDefaults(), idea: "cafe orders", similarPrompt: { id: "p1", idea: record.idea, score: 0.8 } });
    render(<WorkspaceScreen />);
    expect(await screen.findByText("You already have a similar project:")).toBeTruthy();
    act(() => useProjectsStore.setState({ projects: [] }));
    await waitFor(() => expect(useBuildStore.getState().similarPrompt).toBeNull());
  });
});

describe("the product tabs", () => {
  function publishedProduct() {
    const live = { ...record, deployUrl: "https://cafe-orders.nirab.app", hasBackend: true };
    useProjectsStore.setState({ projects: [live] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done"), deployUrl: live.deployUrl, deployStatus: "done", hasBackend: true });
  }

  it("moves selection and focus with the arrow keys and wraps around", async () => {
    publishedProduct();
    const user = userEvent.setup();
    render(<WorkspaceScreen />);
    const tabs = await screen.findAllByRole("tab");
    expect(tabs.map((tab) => tab.textContent)).toEqual(["Product", "Status", "Grow", "Yours"]);
    expect(tabs.map((tab) => tab.tabIndex)).toEqual([0, -1, -1, -1]);
    tabs[0].focus();
    await user.keyboard("{ArrowLeft}");
    const yours = screen.getByRole("tab", { name: "Yours" });
    expect(yours.getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(yours);
    expect(screen.getByRole("tabpanel").id).toBe("product-panel-yours");
    await user.keyboard("{ArrowRight}");
    expect(document.activeElement).toBe(screen.getByRole("tab", { name: "Product" }));
  });

  it("selects on click without moving focus, and goes back to Product with another product", async () => {
    publishedProduct();
    const user = userEvent.setup();
    render(<WorkspaceScreen />);
    await user.click(await screen.findByRole("tab", { name: "Grow" }));
    expect(screen.getByRole("tabpanel").getAttribute("aria-labelledby")).toBe("product-tab-grow");
    act(() => useBuildStore.setState({ currentProjectId: "p2" }));
    await waitFor(() => expect(screen.getByRole("tabpanel").id).toBe("product-panel-product"));
  });

  it("reads the tabs and their headings in Turkish as a Turkish product would", async () => {
    await i18n.changeLanguage("tr");
    publishedProduct();
    const user = userEvent.setup();
    render(<WorkspaceScreen />);
    const tabs = await screen.findAllByRole("tab");
    expect(tabs.map((tab) => tab.textContent)).toEqual(["Ürün", "Durum", "Büyüme", "Sana ait"]);
    await user.click(screen.getByRole("tab", { name: "Büyüme" }));
    expect(screen.getByRole("tabpanel").querySelector("h2")?.textContent).toBe("Ürününü büyütecek araçlar");
    await user.click(screen.getByRole("tab", { name: "Sana ait" }));
    expect(screen.getByRole("tabpanel").querySelector("h2")?.textContent).toBe("Ürününün sahibi sensin");
  });

  it("says in Turkish what needs attention as a Turkish product would", async () => {
    await i18n.changeLanguage("tr");
    publishedProduct();
    useBuildStore.setState({ deployWarning: "dataPath", reviewResult: { verdict: "issues", summary: "Sepet toplamı yanlış." } });
    render(<WorkspaceScreen />);
    const status = await screen.findByRole("tab", { name: /Durum/ });
    expect(within(status).getByRole("img").getAttribute("aria-label")).toBe("dikkat gerektiriyor");
    expect(document.querySelector("[data-result]")!.firstElementChild!.textContent).toBe("Dikkat gerektiriyor");
    expect(document.querySelector('[data-review-line="issues"]')!.textContent).toBe("İnceleme birkaç noktaya dikkat çekti");
  });

  it("marks the tabs needing attention after a publish warning", async () => {
    publishedProduct();
    useBuildStore.setState({ deployWarning: "dataPath" });
    render(<WorkspaceScreen />);
    const status = await screen.findByRole("tab", { name: /Status/ });
    expect(within(status).getByRole("img", { name: "needs attention" })).toBeTruthy();
    expect(within(screen.getByRole("tab", { name: /Yours/ })).queryByRole("img")).toBeNull();
  });
});

describe("what the done view says a product cost", () => {
  it("names the product's total as a total and the last run's cost as the run's", async () => {
    useProjectsStore.setState({ projects: [record] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done"), costUsd: 5.4, runCostUsd: 1.2 });
    render(<WorkspaceScreen />);
    const total = await waitFor(() => document.querySelector<HTMLElement>('[data-cost="total"]')!);
    expect(total.textContent).toBe("Total cost so far: $5.40");
    expect(document.querySelector('[data-cost="run"]')!.textContent).toBe("Approximate cost of this run: $1.20");
  });

  it("shows what a failed build spent", async () => {
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("error"), costUsd: 1.32 });
    render(<WorkspaceScreen />);
    const total = await waitFor(() => document.querySelector<HTMLElement>('[data-view="error"] [data-cost="total"]')!);
    expect(total.textContent).toBe("Total cost so far: $1.32");
  });
});

describe("what the done view and the progress say of the product", () => {
  // After a change the store forgets the publish of this session; the saved record still has the
  // address and knows the changes are not on it.
  it.each<[string, Partial<ProjectRecord>, Partial<BuildState>, "current" | "stale", string]>([
    ["changed after publishing", { deployUrl: "https://cafe-orders.nirab.app", deployStale: true }, { deployStatus: "idle", deployUrl: null }, "stale", "Live & shareable (older version)"],
    ["reopened while current", { deployUrl: "https://cafe-orders.nirab.app" }, { deployStatus: "done", deployUrl: "https://cafe-orders.nirab.app" }, "current", "Live & shareable"],
  ])("when %s, the readiness card and the top bar agree", async (_name, saved, state, live, item) => {
    useProjectsStore.setState({ projects: [{ ...record, ...saved }] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done"), ...state });
    render(<WorkspaceScreen />);
    const bar = await waitFor(() => document.querySelector<HTMLElement>("[data-top-bar] [data-live]")!);
    expect(bar.getAttribute("data-live")).toBe(live);
    const check = await waitFor(() => document.querySelector<HTMLElement>('[data-readiness] [data-check="live"]')!);
    expect(check.textContent).toContain(item);
    expect(check.hasAttribute("data-holds")).toBe(true);
    expect(check.hasAttribute("data-stale")).toBe(live === "stale");
  });

  it.each<[string, Partial<BuildState>, string]>([
    ["the founder's own report", { selfHealFlow: "report", selfHealSummary: { kind: "report", text: "The cart empties" } }, "Fixing the problem you reported"],
    ["a production heal", { selfHealFlow: "checkout", selfHealSummary: { kind: "flow", text: "checkout" } }, "Hit a snag — fixing it"],
  ])("heads %s with its own words, and says the preview was stopped", async (_name, heal, heading) => {
    useProjectsStore.setState({ projects: [record] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("building"), currentProjectId: "p1", phaseMode: "iterate", previewStoppedForChange: true, ...heal });
    render(<WorkspaceScreen />);
    const view = await waitFor(() => document.querySelector<HTMLElement>('[data-view="build-progress"]')!);
    expect(view.querySelector("h1")!.textContent).toBe(heading);
    expect(view.querySelector("[data-preview-stopped]")!.textContent).toBe("I stopped the preview while I change the product; start it again once I'm done.");
  });

  const redTail = ["   × cart > adds up the totals 5ms", "     → expected 30 to be 31", " Test Files  1 failed (1)", "      Tests  1 failed | 3 passed (4)"].join("\n");
  it.each<[string, "en" | "tr", string | null | { line: string }, string, string]>([
    ["in English", "en", redTail, "Test (not passed)", "This still doesn't work, and I couldn't fix it on my own:× cart > adds up the totalsYou can describe what's missing differently below, or start over — the call is yours."],
    ["in Turkish", "tr", redTail, "Test (geçmedi)", "Şu hâlâ çalışmıyor ve kendi başıma düzeltemedim:× cart > adds up the totalsEksik olanı aşağıda farklı bir şekilde anlatabilir ya da baştan başlayabilirsin — karar senin."],
    [
      "reopened, without the run's output",
      "en",
      null,
      "Test (not passed)",
      "Most of it works, but there's a small part I couldn't fix on my own. You can describe what's missing differently below, or start over — the call is yours.",
    ],
    [
      "reopened, with the line the product kept",
      "en",
      { line: "FAIL the order total is repaired: order total is wrong: expected 12, got 8" },
      "Test (not passed)",
      "This still doesn't work, and I couldn't fix it on my own:FAIL the order total is repaired: order total is wrong: expected 12, got 8You can describe what's missing differently below, or start over — the call is yours.",
    ],
  ])("after tests that stayed red, %s, shows the test gate not passed and says what does not work", async (_name, lang, detail, gateText, notice) => {
    await i18n.changeLanguage(lang);
    const kept = detail !== null && typeof detail === "object" ? detail.line : undefined;
    const saved = { ...record, testStatus: "fail" as const, ...(kept ? { testFailingLine: kept } : {}) };
    useProjectsStore.setState({ projects: [saved] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done") });
    if (kept) useBuildStore.getState().openSaved(saved);
    else useBuildStore.setState({ testStatus: "fail", testDetail: detail as string | null });
    render(<WorkspaceScreen />);
    const gate = await waitFor(() => {
      const chip = document.querySelector<HTMLElement>('[data-gates] [data-gate="test"]');
      expect(chip).not.toBeNull();
      return chip!;
    });
    expect(gate.getAttribute("data-state")).toBe("failed");
    expect(gate.textContent).toBe(`✕${gateText}`);
    expect([...document.querySelectorAll("[data-gates] [data-gate]")].map((chip) => chip.getAttribute("data-state"))).toEqual(["done", "done", "failed", "done", "done"]);
    expect(document.querySelector('[data-result] [class*="border-warn"]')!.textContent).toBe(notice);
  });

  // A review that ran and answered with no verdict that could be read: the done view and the gates
  // say the same, neither that it was complete nor that it never ran.
  it.each<[string, "en" | "tr", string, string]>([
    ["en", "en", "?Review(answer unreadable)", "The review ran, but its answer couldn't be read, so what it found isn't known. Your next change will be reviewed again."],
    ["tr", "tr", "?İnceleme(yanıtı okunamadı)", "İnceleme çalıştı ama yanıtı okunamadı, bu yüzden ne bulduğu bilinmiyor. Bir sonraki değişikliğin yeniden incelenecek."],
  ])("after a review whose answer could not be read, in %s, says so in the gates and the result", async (_name, lang, gateText, line) => {
    await i18n.changeLanguage(lang);
    useProjectsStore.setState({ projects: [record] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done"), reviewResult: { verdict: "unknown", summary: "Looks fine to me overall." } });
    render(<WorkspaceScreen />);
    const gate = await waitFor(() => document.querySelector<HTMLElement>('[data-gates] [data-gate="review"]')!);
    expect(gate.getAttribute("data-state")).toBe("unread");
    expect(gate.textContent).toBe(gateText);
    expect([...document.querySelectorAll("[data-gates] [data-gate]")].map((chip) => chip.getAttribute("data-state"))).toEqual(["done", "done", "done", "unread", "done"]);
    expect(document.querySelector('[data-review-line="unknown"]')!.textContent).toBe(line);
  });

  it("says the preview was stopped for the change once the change is done", async () => {
    useProjectsStore.setState({ projects: [record] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done"), previewStoppedForChange: true });
    render(<WorkspaceScreen />);
    const note = await waitFor(() => document.querySelector<HTMLElement>('[data-preview="idle"] [data-preview-stopped]')!);
    expect(note.textContent).toBe("I stopped the preview for your change — start it again to see the new version.");
  });
});

describe("Preview and Publish while a heal's change is held", () => {
  const hold = { files: [".claude/settings.json", "package\u202Enosj.json"], healFlow: "cart", saved: {} };
  let ran: string[];

  beforeEach(() => {
    ran = [];
    useAuthStore.setState({ nirabToken: "nrb_live_x" });
    installPreviewActions(useBuildStore, {
      ensureNodeModules: async () => void ran.push("install"),
      startDevServer: async () => (ran.push("dev server"), { pid: 9, stop: async () => {}, ended: new Promise<void>(() => {}) }),
      openPanel: async () => "",
      killProcess: async () => {},
      language: () => "en",
      runOptions: async () => ({ sandbox: { network: true } }),
    });
    installPublishActions(useBuildStore, {
      reconcileBackend: async () => (ran.push("reconcile"), { migrateManaged: false, repointTo: null }),
      deployProduct: async () => (ran.push("deploy"), { url: "https://cafe.nirab.site", warnings: [] }),
      updateProject: () => {},
    } as unknown as PublishDeps);
    // As the application puts it together: the held gate over every starter.
    installHeldGate(useBuildStore);
    useProjectsStore.setState({ projects: [{ ...record, runnableHold: hold }] });
  });

  const gateFiles = (gate: string) => [...document.querySelectorAll(`[data-held-gate="${gate}"] [data-held-files] [data-held-file]`)].map((line) => line.textContent);
  const heldArea = () => document.querySelector<HTMLElement>("[data-held-area]");

  it.each<[string, () => HTMLElement | Promise<HTMLElement>, string]>([
    ["Start preview", () => waitFor(() => document.querySelector<HTMLElement>('[data-action="start-preview"]')!), "preview"],
    ["Publish", () => waitFor(() => document.querySelector<HTMLElement>('[data-action="publish"]')!), "publish"],
    ["Show it on your product", () => screen.findByRole("button", { name: "🌐 Show it on your product" }), "preview"],
  ])("%s runs nothing of a held change, and brings the held files and the choice into sight with the focus in them, at every press", async (_name, control, gate) => {
    const continueHeldChange = vi.fn(async () => {});
    const undoHeldChange = vi.fn(async () => {});
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done"), testStatus: null, reviewResult: null, runnableHold: hold, continueHeldChange, undoHeldChange });
    render(<WorkspaceScreen />);
    await waitFor(() => expect(heldArea()).not.toBeNull());
    expect(document.querySelector("[data-held-gate]")).toBeNull();
    await userEvent.click(await control());
    await waitFor(() => expect(gateFiles(gate)).toEqual([".claude/settings.json", "package\\u202enosj.json"]));
    const shown = document.querySelector<HTMLElement>(`[data-held-gate="${gate}"]`)!;
    expect(shown).toBe(heldArea());
    expect(shown.querySelector("[data-held-message]")!.textContent).toBe(
      "A fix from the background check changed files that can run code on this computer. Nothing was run. Look at the changes before you continue:",
    );
    await waitFor(() => expect(document.activeElement).toBe(shown));
    expect(scrolled.filter((element) => element === shown)).toHaveLength(1);
    expect(ran).toEqual([]);
    expect(useBuildStore.getState().previewStatus).toBe("idle");
    expect(useBuildStore.getState().deployStatus).toBe("idle");

    // A second press, the focus elsewhere meanwhile: into sight again.
    (document.querySelector<HTMLElement>('[data-tab="product"]') ?? document.body).focus();
    await userEvent.click(await control());
    await waitFor(() => expect(scrolled.filter((element) => element === shown)).toHaveLength(2));
    expect(document.activeElement).toBe(shown);

    await userEvent.click(within(shown).getByRole("button", { name: "Put these files back" }));
    expect(undoHeldChange).toHaveBeenCalledTimes(1);
    await userEvent.click(within(shown).getByRole("button", { name: "Test it, then publish if it passes" }));
    expect(continueHeldChange).toHaveBeenCalledWith("en");
    expect(ran).toEqual([]);
  });

  it("says the fix waits, untested and not live, where the product's state shows, and never that it is ready", async () => {
    const live = { ...record, deployUrl: "https://cafe.nirab.site", deployStale: true, runnableHold: hold };
    useProjectsStore.setState({ projects: [live] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done"), testStatus: null, reviewResult: null, summary: "Cart totals add up again.", runnableHold: hold });
    render(<WorkspaceScreen />);
    const result = await waitFor(() => document.querySelector<HTMLElement>('[data-result][data-proof="held"]')!);
    expect(result.querySelector("h1")!.textContent).toBe("A fix is waiting for your decision");
    expect(result.textContent).toContain("It isn't tested and it isn't live: nothing of it has run yet.");
    expect(result.textContent).toContain("Cart totals add up again.");
    expect(screen.queryByText("Your product is ready")).toBeNull();
    expect(document.querySelector('[data-publish-waits="held"]')!.textContent).toBe(
      "⚠ A fix is waiting for your decision first (at the top of this page); nothing is published until then.",
    );
    expect(screen.queryByRole("button", { name: "Publish your changes" })).toBeNull();
    expect(screen.getByRole("button", { name: "Publish" })).toBeTruthy();
    expect(document.querySelector('[data-top-bar] [data-waiting="held"]')!.textContent).toBe("fix waiting for you");
    expect(document.querySelector('[data-panel="product"] [data-held-pointer="held"]')!.textContent).toContain(
      "A fix from the background check is waiting for your decision: it isn't tested and it isn't live. Your changes can start once you've decided.",
    );
  });

  it("after the undo says what went back and what stays untested, offers the tests instead of Publish, and leads to the change field", async () => {
    const continueHeldChange = vi.fn(async () => {});
    const live = { ...record, deployUrl: "https://cafe.nirab.site", deployStale: true, healUndone: { files: [".claude/settings.json"], healFlow: "cart" } };
    useProjectsStore.setState({ projects: [live] });
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done"), testStatus: null, reviewResult: null, heldUndone: live.healUndone, continueHeldChange });
    render(<WorkspaceScreen />);
    const result = await waitFor(() => document.querySelector<HTMLElement>('[data-result][data-proof="untested"]')!);
    expect(result.querySelector("h1")!.textContent).toBe("Your product has changes that aren't tested yet");
    expect(result.querySelector('[data-heal-result="undone"] [data-undone-files]')!.textContent).toBe(".claude/settings.json");
    expect(screen.queryByText("Your product is ready")).toBeNull();
    expect(document.querySelector('[data-publish-waits="untested"]')!.textContent).toBe(
      "⚠ Your product has changes that aren't tested yet. Test them first; they go live if the tests pass:",
    );
    expect(document.querySelector('[data-action="publish"]')).toBeNull();
    expect(document.querySelector('[data-top-bar] [data-waiting="untested"]')!.textContent).toBe("not tested yet");
    const publishBlock = document.querySelector<HTMLElement>("[data-publish]")!;
    await userEvent.click(within(publishBlock).getByRole("button", { name: "Test it, then publish if it passes" }));
    expect(continueHeldChange).toHaveBeenCalledWith("en");

    await userEvent.click(within(result).getByRole("button", { name: "Ask for a change" }));
    await waitFor(() => expect(document.activeElement?.id).toBe("change-request"));
    expect(document.querySelector('[data-tab="product"]')!.getAttribute("aria-selected")).toBe("true");
  });

  it("asks before the screenshot and the brand-asset routes open, and closes a panel open over the page when it asks", async () => {
    const Panel = () => <div data-fake-panel="" />;
    workspaceSlots.modalPanels.annotation = Panel;
    workspaceSlots.modalPanels.brandAssets = Panel;
    try {
      useBuildStore.setState({ ...buildDefaults(), ...stateFor("done") });
      render(<WorkspaceScreen />);
      await userEvent.click(await screen.findByRole("button", { name: "🖍 Show it on a screenshot" }));
      await waitFor(() => expect(document.querySelector("[data-fake-panel]")).not.toBeNull());
      // The hold arrives while the panel is open; the next ask closes it and shows the hold.
      act(() => useBuildStore.setState({ testStatus: null, reviewResult: null, runnableHold: hold }));
      await act(() => useBuildStore.getState().startPreview!());
      await waitFor(() => expect(document.querySelector("[data-fake-panel]")).toBeNull());
      await waitFor(() => expect(document.activeElement).toBe(heldArea()));

      for (const name of ["🖍 Show it on a screenshot", "Add image/asset"]) {
        await userEvent.click(screen.getByRole("button", { name }));
        expect(document.querySelector("[data-fake-panel]")).toBeNull();
      }
      expect(useBuildStore.getState()).toMatchObject({ heldGateFor: "assets", heldAsks: 3 });
      expect(ran).toEqual([]);
    } finally {
      delete workspaceSlots.modalPanels.annotation;
      delete workspaceSlots.modalPanels.brandAssets;
    }
  });

  it("offers no undo for a hold kept before undo existed, and says so once an undo left files held", async () => {
    const { saved: _saved, ...older } = hold;
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done"), runnableHold: older, heldGateFor: "preview", heldUndoLeft: true, undoHeldChange: vi.fn(async () => {}) });
    render(<WorkspaceScreen />);
    const shown = await waitFor(() => document.querySelector<HTMLElement>('[data-held-gate="preview"]')!);
    expect(within(shown).queryByRole("button", { name: "Put these files back" })).toBeNull();
    expect(shown.querySelector("[data-held-message]")!.textContent).toMatch(/^Undo put back what it could\. These files could not be put back/);
  });

  it("starts the preview as usual once nothing is held", async () => {
    useBuildStore.setState({ ...buildDefaults(), ...stateFor("done") });
    render(<WorkspaceScreen />);
    await userEvent.click(await waitFor(() => document.querySelector<HTMLElement>('[data-action="start-preview"]')!));
    await waitFor(() => expect(ran).toEqual(["install", "dev server"]));
    expect(document.querySelector("[data-held-gate]")).toBeNull();
  });
});

describe("the word that this computer cannot sandbox the product", () => {
  const notice = () => document.querySelector<HTMLElement>("[data-unsandboxed], [data-sandbox-hidden]");
  let writeText: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    forgetSandboxForTests();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    useBuildStore.setState(stateFor("done"));
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    {
      kind: "missing",
      fix: ["To remove the risk, install the sandbox program: copy the command, paste it into a terminal and press Enter."],
      commands: ["sudo apt install bubblewrap"],
      tr: ["Bu riski ortadan kaldırmak için korumalı alan programını kur: komutu kopyala, bir terminale yapıştır ve Enter'a bas."],
    },
    {
      // `sysctl -w` holds until the next restart; the file under /etc/sysctl.d/ keeps it.
      kind: "refused",
      fix: [
        "The sandbox program is installed, but this system doesn't let it make its sandboxes (user namespaces are switched off). To remove the risk, allow them: copy the command, paste it into a terminal and press Enter.",
        "That lasts until the computer restarts. To keep them allowed after a restart too, copy this command as well and run it the same way:",
        "Both commands work only where the system's kernel has this setting (Debian's and Ubuntu's do). If the terminal answers that there is no such setting, something else switches the namespaces off here (user.max_user_namespaces set to 0, or a security module), and Nirab has no command for that: ask whoever looks after this computer.",
      ],
      commands: [
        "sudo sysctl -w kernel.unprivileged_userns_clone=1",
        "echo kernel.unprivileged_userns_clone=1 | sudo tee /etc/sysctl.d/60-nirab-userns.conf",
      ],
      tr: [
        "Korumalı alan programı kurulu, ama sistem onun korumalı alan oluşturmasına izin vermiyor (user namespace özelliği kapalı). Bu riski ortadan kaldırmak için buna izin ver: komutu kopyala, bir terminale yapıştır ve Enter'a bas.",
        "Bu, bilgisayar yeniden başlayana kadar geçerli. Yeniden başladıktan sonra da izinli kalması için bu komutu da kopyala ve aynı şekilde çalıştır:",
        "İki komut da yalnızca sistemin çekirdeğinde bu ayar varsa çalışır (Debian ve Ubuntu çekirdeklerinde var). Terminal böyle bir ayar olmadığını söylerse, burada user namespace özelliğini başka bir şey kapatıyordur (0 olan user.max_user_namespaces ayarı ya da bir güvenlik modülü) ve Nirab'in bunun için bir komutu yok: bu bilgisayarla ilgilenen kişiye sor.",
      ],
    },
  ])("says on opening, before any run, what runs unprotected where the sandbox is $kind and copies what removes it, in both languages", async ({ kind, fix, commands, tr }) => {
    bridge.handle("sandbox_status", { available: false, kind, reason: "bwrap: it cannot" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(bridge.callsOf("exec_streamed").filter((call) => call.args.cwd)).toEqual([]);
    const shown = notice()!;
    expect(shown.getAttribute("data-unsandboxed")).toBe(kind);
    const paragraphs = () => [...shown.querySelectorAll("p")].map((p) => p.textContent);
    expect(paragraphs()).toEqual([
      "This computer can't keep your product in a sandbox",
      "Without the sandbox, your product's code and the coding agent run unprotected: if that code, or something the agent read, was written to do harm, it could read or change your files on this computer and use the accounts you are signed in to here.",
      ...fix,
      "When it has finished, press “Check again”.",
    ]);
    expect([...shown.querySelectorAll("[data-install-command]")].map((code) => code.textContent)).toEqual(commands);
    const copyButtons = within(shown).getAllByRole("button", { name: "Copy" });
    expect(copyButtons).toHaveLength(commands.length);
    for (const [at, command] of commands.entries()) {
      await userEvent.click(within(shown).getAllByRole("button", { name: /^Cop/ })[at]);
      expect(writeText).toHaveBeenLastCalledWith(command);
    }
    expect(within(shown).getAllByRole("button", { name: "Copied ✓" })).toHaveLength(commands.length);

    await act(() => i18n.changeLanguage("tr"));
    expect(paragraphs()).toEqual([
      "Bu bilgisayar ürününü bir korumalı alanda (sandbox) tutamıyor",
      "Korumalı alan olmadan ürününün kodu ve kodlama ajanı korumasız çalışır: bu kod ya da ajanın okuduğu bir şey zarar vermek için yazılmışsa, bu bilgisayardaki dosyalarını okuyup değiştirebilir, burada oturum açtığın hesaplarını kullanabilir.",
      ...tr,
      "İşlem bitince aşağıdaki “Tekrar kontrol et” düğmesine bas.",
    ]);
    expect(within(shown).getByRole("button", { name: "Tekrar kontrol et" })).toBeTruthy();
    expect(within(shown).getByRole("button", { name: "Kapat" })).toBeTruthy();
  });

  it("asks again on “Check again”: the same answer says so, a working sandbox hides the word", async () => {
    bridge.handle("sandbox_status", { available: false, kind: "missing", reason: "bwrap: not found" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(notice()).not.toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect(notice()?.querySelector("[data-sandbox-still]")?.textContent).toBe("Checked again just now: still the same.");
    bridge.handle("sandbox_status", { available: true });
    await userEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect(notice()).toBeNull();
    expect(bridge.callsOf("sandbox_status")).toHaveLength(3);
  });

  it("stays dismissed for the same answer and comes back for another", async () => {
    bridge.handle("sandbox_status", { available: false, kind: "missing", reason: "bwrap: not found" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    await userEvent.click(within(notice()!).getByRole("button", { name: "Dismiss" }));
    expect(notice()).toBeNull();
    await act(async () => void (await founderRunOptions()));
    expect(notice()).toBeNull();
    bridge.handle("sandbox_status", { available: false, kind: "refused", reason: "No permissions to create new namespace" });
    await act(async () => void (await founderRunOptions()));
    expect(notice()?.getAttribute("data-unsandboxed")).toBe("refused");
  });

  it("asks afresh when a product opens, though a yes came before", async () => {
    useBuildStore.setState(buildDefaults());
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(notice()).toBeNull();
    bridge.handle("sandbox_status", { available: true, hidden: [{ program: "claude", path: "/home/u/.ssh/tools/claude", reason: "exit code 127" }] });
    await act(async () => {
      useBuildStore.setState(stateFor("done"));
      await bridge.settle();
    });
    expect(notice()?.querySelector("[data-hidden-program]")?.getAttribute("data-hidden-program")).toBe("claude");
    expect(bridge.callsOf("sandbox_status")).toHaveLength(2);
  });

  it("asks again when another product opens", async () => {
    bridge.handle("sandbox_status", { available: false, kind: "missing", reason: "bwrap: not found" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(notice()).not.toBeNull();
    bridge.handle("sandbox_status", { available: true });
    await act(async () => {
      useBuildStore.setState({ currentProjectId: "p2" });
      await bridge.settle();
    });
    expect(notice()).toBeNull();
  });

  it("names a program the sandbox cannot start, why it matters and how to mend it, not as a missing sandbox", async () => {
    bridge.handle("sandbox_status", {
      available: true,
      hidden: [
        { program: "node", path: "/home/u/.weird/bin/node", reason: "bwrap: execvp node: No such file or directory" },
        { program: "pnpm", path: "/home/u/.weird/bin/pnpm", reason: "bwrap: execvp pnpm: No such file or directory" },
      ],
    });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    const shown = notice()!;
    expect(shown.hasAttribute("data-sandbox-hidden")).toBe(true);
    expect(shown.hasAttribute("data-unsandboxed")).toBe(false);
    expect(shown.querySelector("[data-notice-title]")?.textContent).toBe("Some programs can't run in your product's sandbox");
    expect(shown.textContent).toContain(
      "Your product's builds, tests and preview run in a sandbox that hides your personal folders. These programs are installed where the sandbox can't reach them, so building, testing and previewing your product will fail:",
    );
    expect(shown.textContent).toContain("To mend it, install them for the whole system (the command beside each, where there is one), or move them to an ordinary program folder such as /usr/local/bin.");
    expect(shown.textContent).not.toContain("unprotected");
    const programs = [...shown.querySelectorAll("[data-hidden-program]")].map((item) => ({
      line: item.querySelector("span")?.textContent,
      command: item.querySelector("[data-install-command]")?.textContent ?? null,
    }));
    expect(programs).toEqual([
      { line: "node — installed at /home/u/.weird/bin/node", command: "sudo apt install nodejs" },
      { line: "pnpm — installed at /home/u/.weird/bin/pnpm", command: null },
    ]);
    await act(() => i18n.changeLanguage("tr"));
    expect(shown.querySelector("[data-notice-title]")?.textContent).toBe("Bazı programlar ürününün korumalı alanında çalışamıyor");
    expect(shown.querySelector("[data-hidden-program] span")?.textContent).toBe("node — kurulu olduğu yer: /home/u/.weird/bin/node");
  });

  it("says that a proxy on this computer itself cannot be reached from the sandbox, and what to do", async () => {
    bridge.handle("sandbox_status", { available: true, loopbackProxy: { variable: "HTTPS_PROXY", address: "127.0.0.1:3128" } });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    const shown = notice()!;
    expect(shown.hasAttribute("data-sandbox-hidden")).toBe(true);
    expect(shown.querySelector("[data-notice-title]")?.textContent).toBe("Your proxy can't be reached from your product's sandbox");
    expect(shown.querySelector("[data-sandbox-proxy]")?.textContent).toBe(
      "Nirab was started with HTTPS_PROXY naming a proxy on this computer itself (127.0.0.1:3128). The sandbox's network does not reach this computer's own addresses, so the coding agent and npm can't get through that proxy, and on a network that needs it they can't reach the internet. Use a proxy on another machine, or let your proxy listen on this computer's network address and start Nirab with that address.",
    );
    expect(shown.querySelector("[data-hidden-program]")).toBeNull();
    expect(shown.textContent).not.toContain("unprotected");
    await act(() => i18n.changeLanguage("tr"));
    expect(shown.querySelector("[data-notice-title]")?.textContent).toBe("Proxy'ne ürününün korumalı alanından ulaşılamıyor");
    expect(shown.querySelector("[data-sandbox-proxy]")?.textContent).toContain("bu bilgisayarın kendisindeki bir proxy'yi (127.0.0.1:3128) gösteren HTTPS_PROXY ile başlatıldı");
  });

  it("says nothing where the sandbox works, also when its probe went wrong", async () => {
    bridge.handle("sandbox_status", { available: true, problem: "the sandbox did not start within 10 s" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(bridge.callsOf("sandbox_status")).toHaveLength(1);
    expect(notice()).toBeNull();
  });
});
