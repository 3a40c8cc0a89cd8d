import { startTransition, useState } from "react";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { initialAuthState, useAuthStore } from "../../account/authStore";
import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore, type IterateOptions } from "../../pipeline/buildStore";
import type { IterateOutcome } from "../../pipeline/changeRun";
import { useProjectsStore } from "../../projects/projectsStore";
import { i18n } from "../../i18n";
import { installFakeBridge, type FakeBridge } from "../../shell/testing/fakeBridge";
import { installHealActions } from "../../operations/heal/healActions";
import { reportBugOutcome } from "../../operations/heal/selfHeal";
import { workspaceSlots } from "../slots/slots";
import { WorkspaceScreen } from "../WorkspaceScreen";
import { answering } from "../../agent/testing/streamedChild";

let bridge: FakeBridge;

beforeEach(async () => {
  Element.prototype.scrollIntoView = () => {};
  await i18n.changeLanguage("en");
  bridge = installFakeBridge()
    .handle("event.listen", () => 1)
    .handle("event.unlisten", null)
    .handle("app.version", "0.8.14")
    .handle("exec_streamed", answering({ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 }))
    .handle("dialog.confirm", true)
    .handle("sandbox_status", { available: true });
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true, mode: "byok", anthropicKey: "sk-ant-x" });
  const record = { id: "p1", idea: "Café orders", projectDir: "/home/f/NirabProjects/cafe", createdAt: 1 };
  useProjectsStore.setState({ projects: [record] });
  useBuildStore.setState({ ...buildDefaults(), status: "done", currentProjectId: "p1", projectDir: record.projectDir, idea: record.idea });
});

afterEach(() => {
  workspaceSlots.reportBug = null;
  workspaceSlots.customDomainPanel = null;
});

// A change run that reports the outcome it is told to and records what it was asked.
function iterateAnswering(outcome: string) {
  const asked: string[] = [];
  useBuildStore.setState({
    iterate: async (request: string, _lang: string, options?: IterateOptions) => {
      asked.push(request);
      options?.onOutcome?.(outcome);
    },
  });
  return asked;
}

const changeField = () => screen.getByPlaceholderText("E.g. Make the header blue and add a contact form below it") as HTMLInputElement;

describe("the change request", { timeout: 30_000 }, () => {
  it("keeps a refused text and says why; clears it once the run started", async () => {
    const user = userEvent.setup({ delay: null });
    const asked = iterateAnswering("busy");
    render(<WorkspaceScreen />);
    const apply = await screen.findByRole("button", { name: "Apply" });
    expect((apply as HTMLButtonElement).disabled).toBe(true);
    await user.type(changeField(), "Make the header blue");
    await user.click(apply);
    expect(await screen.findByText("Something else is running right now — your text is kept; apply it again when that's done.")).toBeTruthy();
    expect(changeField().value).toBe("Make the header blue");

    iterateAnswering("error");
    await user.type(changeField(), "{Enter}");
    expect(await screen.findByText("The change didn't start — your text is kept; try again in a moment.")).toBeTruthy();
    expect(changeField().value).toBe("Make the header blue");

    const started = iterateAnswering("started");
    await user.click(apply);
    await waitFor(() => expect(changeField().value).toBe(""));
    expect(document.querySelector("[data-change-refused]")).toBeNull();
    expect([...asked, ...started]).toEqual(["Make the header blue", "Make the header blue"]);
  });
});

describe("a change asked for while a fix is held", { timeout: 30_000 }, () => {
  it.each([
    ["background", { healFlow: "checkout", by: "background" }, "A fix from the background check"],
    ["founder's own", { healFlow: "checkout", by: "founder" }, "The fix you asked for"],
    ["problem report's", { healFlow: null, by: "report" }, "The fix for the problem you reported"],
    ["older background", { healFlow: "checkout" }, "A fix from the background check"],
  ] as const)("keeps the typed text and says the held fix (the %s) is decided first", async (_name, hold, fix) => {
    const user = userEvent.setup({ delay: null });
    const asked = iterateAnswering("held");
    useBuildStore.setState({ runnableHold: { files: ["package.json"], ...hold } });
    render(<WorkspaceScreen />);
    await user.type(await waitFor(() => changeField()), "Make the header blue");
    await user.click(screen.getByRole("button", { name: "Apply" }));
    expect(
      await screen.findByText(`${fix} is waiting for your decision first (at the top of this page) — your text is kept; apply it once you've decided.`),
    ).toBeTruthy();
    expect(changeField().value).toBe("Make the header blue");
    expect(asked).toEqual(["Make the header blue"]);
  });
});

// Keystrokes as a browser delivers them: each one edits what the field shows at that moment.
function typeKeys(field: HTMLInputElement | HTMLTextAreaElement, keys: string) {
  const setValue = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")!.set!;
  for (const key of keys) {
    setValue.call(field, field.value + key);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  }
}

// The screen arrives with a render React does not hurry (as the lazily loaded done view does),
// and the founder types between its commit and the effects that follow it.
async function typeAsSoonAsShown(selector: string, keys: string) {
  let show!: () => void;
  function Later() {
    const [shown, setShown] = useState(false);
    show = () => startTransition(() => setShown(true));
    return shown ? <WorkspaceScreen /> : null;
  }
  render(<Later />);
  const typed = new Promise<void>((resolve) => {
    const observer = new MutationObserver(() => {
      const field = document.querySelector<HTMLInputElement | HTMLTextAreaElement>(selector);
      if (!field) return;
      observer.disconnect();
      typeKeys(field, keys);
      resolve();
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });
  const actEnvironment = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
  try {
    show();
    await typed;
    await waitFor(() => expect((document.querySelector(selector) as HTMLInputElement).value).toBe(keys));
  } finally {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = actEnvironment;
  }
}

describe("a field typed into the moment it is shown", { timeout: 30_000 }, () => {
  it("keeps every keystroke of the change request", async () => {
    await typeAsSoonAsShown("[data-change-text]", "Make the header blue");
  });
});

describe("a typed request for a new address", { timeout: 30_000 }, () => {
  it("is asked about first: declined, the domain panel opens and the text stays; accepted, it runs", async () => {
    const user = userEvent.setup({ delay: null });
    const asked = iterateAnswering("started");
    let anyway = false;
    bridge.handle("dialog.confirm", () => anyway);
    workspaceSlots.customDomainPanel = ({ liveUrl }) => <div data-domain-panel={liveUrl ?? ""} />;
    useBuildStore.setState({ deployUrl: "https://kafe.nirab.app" });
    render(<WorkspaceScreen />);
    await user.type(await screen.findByPlaceholderText("E.g. Make the header blue and add a contact form below it"), "Change the site address");
    await user.click(screen.getByRole("button", { name: "Apply" }));
    await waitFor(() => expect(document.querySelector('[data-domain-panel="https://kafe.nirab.app"]')).not.toBeNull());
    expect(bridge.callsOf("dialog.confirm").map((call) => call.args)).toEqual([
      expect.objectContaining({ title: "I can't change the published address", okLabel: "Apply anyway", cancelLabel: "Connect my own domain", kind: "warning" }),
    ]);
    expect(String(bridge.callsOf("dialog.confirm")[0].args.message)).toContain("kafe.nirab.app");
    expect(asked).toEqual([]);
    expect(changeField().value).toBe("Change the site address");
    expect(document.querySelector("[data-change-refused]")).toBeNull();

    anyway = true;
    await user.click(screen.getByRole("button", { name: "Apply" }));
    await waitFor(() => expect(changeField().value).toBe(""));
    expect(asked).toEqual(["Change the site address"]);
    expect(bridge.callsOf("dialog.confirm")).toHaveLength(2);
  });
});

describe("the problem report", { timeout: 30_000 }, () => {
  it("is not offered while no one can take a report", async () => {
    render(<WorkspaceScreen />);
    await screen.findByRole("button", { name: "Apply" });
    expect(screen.queryByText("Something isn't working")).toBeNull();
  });

  it("keeps the text when cancelled or refused, and clears and closes once the fix started", async () => {
    const user = userEvent.setup({ delay: null });
    const reports: string[] = [];
    let answer: IterateOutcome = "error";
    workspaceSlots.reportBug = async (text, lang) => {
      reports.push(`${lang}: ${text}`);
      return answer;
    };
    render(<WorkspaceScreen />);
    await user.click(await screen.findByRole("button", { name: "⚠️ Describe the problem and fix it" }));
    const area = () => document.querySelector("[data-report-text]") as HTMLTextAreaElement;
    await user.type(area(), "Nothing happens when I press Order");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await user.click(screen.getByRole("button", { name: "⚠️ Describe the problem and fix it" }));
    expect(area().value).toBe("Nothing happens when I press Order");

    await user.click(screen.getByRole("button", { name: "Report & fix" }));
    expect(await screen.findByText("The fix didn't start — your text is kept; try again in a moment.")).toBeTruthy();
    expect(area().value).toBe("Nothing happens when I press Order");

    act(() => useBuildStore.setState({ pricingStatus: "generating" }));
    await user.click(screen.getByRole("button", { name: "Report & fix" }));
    expect(await screen.findByText("Something else is running right now — your text is kept; send it again when that's done.")).toBeTruthy();
    expect(reports).toHaveLength(1);

    act(() => useBuildStore.setState({ pricingStatus: "idle" }));
    answer = "started";
    await user.click(screen.getByRole("button", { name: "Report & fix" }));
    await waitFor(() => expect(document.querySelector('[data-report-card="closed"]')).not.toBeNull());
    await user.click(screen.getByRole("button", { name: "⚠️ Describe the problem and fix it" }));
    expect(area().value).toBe("");
    expect(reports).toEqual(["en: Nothing happens when I press Order", "en: Nothing happens when I press Order"]);
  });
});

// A change run that the content policy refuses, as the store's run does: the reason is kept for
// the tab to show, and the outcome says so.
function iterateRefusing(category: "fraud") {
  const asked: string[] = [];
  useBuildStore.setState({
    iterate: async (request: string, _lang: string, options?: IterateOptions) => {
      asked.push(request);
      useBuildStore.setState({ iterateBlockedCategory: category });
      options?.onOutcome?.("aup-blocked");
    },
  });
  return asked;
}

describe("a request the content policy refuses", { timeout: 30_000 }, () => {
  afterEach(() => useBuildStore.setState({ reportBug: undefined, healProd: undefined, finishHeal: undefined }));

  const reportField = () => document.querySelector("[data-report-text]") as HTMLTextAreaElement;
  const boxes = [
    {
      box: "the typed change",
      text: "Take card numbers for money laundering",
      field: changeField,
      button: "Apply",
      send: async (user: ReturnType<typeof userEvent.setup>, text: string) => {
        await user.type(changeField(), text);
        await user.click(screen.getByRole("button", { name: "Apply" }));
      },
    },
    {
      box: "the problem report",
      text: "The money laundering page shows nothing",
      field: reportField,
      button: "Report & fix",
      send: async (user: ReturnType<typeof userEvent.setup>, text: string) => {
        await user.click(await screen.findByRole("button", { name: "⚠️ Describe the problem and fix it" }));
        await user.type(reportField(), text);
        await user.click(screen.getByRole("button", { name: "Report & fix" }));
      },
    },
  ];

  it.each(boxes)("$box says it cannot be built, offers no retry and keeps the text", async ({ text, field, send, button }) => {
    const user = userEvent.setup({ delay: null });
    const asked = iterateRefusing("fraud");
    // The report goes the whole way: the workspace's slot, the store's report, the change run.
    workspaceSlots.reportBug = reportBugOutcome;
    installHealActions(useBuildStore, {
      fetchHealth: async () => null,
      fetchMetrics: async () => null,
      notifySelfHeal: async () => {},
      recordHealSuccess: () => {},
      project: () => undefined,
      updateProject: () => {},
      markHealsHandled: () => {},
      sandboxAvailable: async () => true,
    });
    render(<WorkspaceScreen />);
    await screen.findByRole("button", { name: "Apply" });
    await send(user, text);
    // Settled once the box takes a new send again.
    await waitFor(() => expect((screen.getByRole("button", { name: button }) as HTMLButtonElement).disabled).toBe(false));
    expect(document.querySelector('[data-iterate-blocked="fraud"]')?.textContent).toBe(
      "This request seems to go against the rules we operate under, so I can't build it. Want to try a different idea? Reason: fraud",
    );
    expect(asked).toHaveLength(1);
    expect(screen.queryByText("The fix didn't start — your text is kept; try again in a moment.")).toBeNull();
    expect(screen.queryByText("The change didn't start — your text is kept; try again in a moment.")).toBeNull();
    expect(document.querySelector("[data-report-refused], [data-change-refused]")).toBeNull();
    expect(field().value).toBe(text);
  });
});

describe("what the product holds", { timeout: 30_000 }, () => {
  it("lists the features, hides the spec toggle for a spec of machine blocks only, and opens the changelog", async () => {
    const user = userEvent.setup({ delay: null });
    useBuildStore.setState({
      features: [
        { name: "Menu", status: "done" },
        { name: "Loyalty card", status: "planned" },
      ],
      spec: '```json\n{"features":[{"name":"Menu","status":"done"}]}\n```',
      changelog: Array.from({ length: 12 }, (_, index) => `* change ${index + 1}`).join("\n"),
      iterateBlockedCategory: "fraud",
    });
    render(<WorkspaceScreen />);
    expect(await screen.findByText("What's in your product")).toBeTruthy();
    expect(document.querySelector('[data-feature="planned"]')?.textContent).toBe("Loyalty card· planned");
    expect(screen.getByText(/^This request seems to go against the rules/).textContent).toMatch(/Reason: fraud$/);
    expect(screen.queryByRole("button", { name: /Product spec/ })).toBeNull();
    const toggle = screen.getByRole("button", { name: "▶ Recent changes" });
    await user.click(toggle);
    expect(toggle.textContent).toBe("▼ Recent changes");
    const lines = [...document.querySelectorAll("[data-changelog] li")].map((item) => item.textContent);
    expect(lines).toEqual(["change 12", "change 11", "change 10", "change 9", "change 8", "change 7", "change 6", "change 5"]);

    act(() => useBuildStore.setState({ spec: "# Café\n\nOrders from the table." }));
    await user.click(screen.getByRole("button", { name: "▶ Product spec" }));
    expect(document.querySelector("[data-spec-box]")?.textContent).toMatch(/Orders from the table\./);
  });

  it("offers the brand-asset step only when its panel exists", async () => {
    const user = userEvent.setup({ delay: null });
    workspaceSlots.modalPanels.brandAssets = ({ onClose }) => (
      <button type="button" onClick={onClose}>
        brand assets panel
      </button>
    );
    try {
      render(<WorkspaceScreen />);
      await user.click(await screen.findByRole("button", { name: "Add image/asset" }));
      await user.click(screen.getByRole("button", { name: "brand assets panel" }));
      expect(screen.queryByRole("button", { name: "brand assets panel" })).toBeNull();
    } finally {
      delete workspaceSlots.modalPanels.brandAssets;
    }
    expect(bridge.callsOf("dialog.confirm")).toEqual([]);
  });
});
