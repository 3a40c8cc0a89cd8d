import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { create } from "zustand";

import { i18n } from "../i18n";
import { RootView } from "./App";
import type { AppHookSources, RootScreens, SupportDialogProps } from "./composition";
import { CrashBoundary } from "./CrashBoundary";
import { documentActions } from "./documentActions";
import { useUiStore } from "./kit/uiStore";
import { installFakeBridge } from "./testing/fakeBridge";

// Stand-ins for the stores of the other areas, driven by the tests.
const useFacts = create(() => ({ accepted: false, auditing: false, ecosystem: false }));

const named = (name: string) => () => <section aria-label={name} />;

function SupportStandIn({ seenMessage, pageAnchor, onClose }: SupportDialogProps) {
  return (
    <div role="dialog" aria-label="support">
      <span>{`${seenMessage} ${pageAnchor}`}</span>
      <button type="button" onClick={onClose}>
        close
      </button>
    </div>
  );
}

const everyScreen: RootScreens = {
  policyGate: { Screen: named("policy gate"), useAccepted: () => useFacts((s) => s.accepted) },
  audit: { Screen: named("audit"), useActive: () => useFacts((s) => s.auditing) },
  workspace: named("workspace"),
  accountPanel: named("account panel"),
  discoverNavButton: named("discover entry"),
  syncStatusDot: named("sync indicator"),
  discoverPanel: { Panel: named("discover panel"), useEcosystem: () => useFacts((s) => s.ecosystem) },
  supportDialog: SupportStandIn,
};

const noScreens: RootScreens = {
  policyGate: null,
  audit: null,
  workspace: null,
  accountPanel: null,
  discoverNavButton: null,
  syncStatusDot: null,
  discoverPanel: null,
  supportDialog: null,
};

const noSources: AppHookSources = { cloudSync: null, selfHeal: null, statusNotifications: null };

const shown = () =>
  screen
    .queryAllByRole("region")
    .map((element) => element.getAttribute("aria-label"))
    .sort();

beforeEach(async () => {
  await i18n.changeLanguage("tr");
  useFacts.setState({ accepted: false, auditing: false, ecosystem: false });
  useUiStore.setState({ discoverOpen: false, supportOpen: false, supportSeen: null, supportAnchor: "" });
  installFakeBridge().handle("updater.check", null);
});

describe("root view", () => {
  it("shows the usage-policy gate alone until the policy is accepted, with the bar over it", () => {
    render(<RootView screens={everyScreen} hooks={noSources} />);
    expect(shown()).toEqual(["policy gate"]);
    expect(screen.getByRole("group", { name: "Temayı değiştir" })).toBeTruthy();
    act(() => useFacts.setState({ accepted: true }));
    expect(shown()).toEqual(["account panel", "discover entry", "sync indicator", "workspace"]);
  });

  it("shows the audit screen alone while an audit runs; a support dialog opened before stays over it", async () => {
    const user = userEvent.setup();
    useFacts.setState({ accepted: true });
    render(<RootView screens={everyScreen} hooks={noSources} />);
    act(() => useUiStore.getState().openSupport("Bağlantı yok", "#connection"));
    act(() => useFacts.setState({ auditing: true }));
    expect(shown()).toEqual(["audit"]);
    expect(screen.getByRole("dialog", { name: "support" }).textContent).toContain("Bağlantı yok #connection");
    await user.click(screen.getByRole("button", { name: "close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useUiStore.getState().supportSeen).toBeNull();
    act(() => useFacts.setState({ auditing: false }));
    expect(shown()).toContain("workspace");
  });

  it.each([
    { ecosystem: false, open: true, panel: false },
    { ecosystem: true, open: false, panel: false },
    { ecosystem: true, open: true, panel: true },
  ])("shows the discover panel only with the service flag and the panel open: $ecosystem, $open", ({ ecosystem, open, panel }) => {
    useFacts.setState({ accepted: true, ecosystem });
    useUiStore.setState({ discoverOpen: open });
    render(<RootView screens={everyScreen} hooks={noSources} />);
    expect(shown().includes("discover panel")).toBe(panel);
  });

  it("leaves an empty region for every screen not wired in yet, never a stand-in", () => {
    useUiStore.setState({ supportOpen: true });
    const { container } = render(<RootView screens={noScreens} hooks={noSources} />);
    const slots = [...container.querySelectorAll("[data-slot]")];
    // The account row stands above the screen, so it comes first in the document and the Tab order.
    expect(slots.map((slot) => slot.getAttribute("data-slot"))).toEqual([
      "account-panel",
      "discover-entry",
      "sync-indicator",
      "workspace",
      "support-dialog",
    ]);
    expect(slots.every((slot) => slot.childNodes.length === 0)).toBe(true);
  });

  it("sets up the application-wide hooks in order, whatever screen is shown, and tears them down", () => {
    const order: string[] = [];
    const hooks: AppHookSources = {
      cloudSync: {
        hasHydrated: () => (order.push("cloud sync"), false),
        onFinishHydration: () => () => order.push("cloud sync stop"),
        subscribe: () => () => {},
        getProjects: () => [],
        syncProjects: () => {},
      },
      selfHeal: {
        getState: () => ({ status: "idle", currentProjectId: null }),
        subscribe: () => (order.push("self-heal"), () => order.push("self-heal stop")),
        look: async () => {},
      },
      statusNotifications: {
        getState: () => (order.push("status"), { status: "idle", deployStatus: "idle", deployUrl: null }),
        subscribe: () => () => order.push("status stop"),
      },
    };
    const { unmount } = render(<RootView screens={everyScreen} hooks={hooks} />);
    expect(shown()).toEqual(["policy gate"]);
    expect(order).toEqual(["cloud sync", "self-heal", "status"]);
    unmount();
    expect(order.slice(3).sort()).toEqual(["cloud sync stop", "self-heal stop", "status stop"]);
  });

  it("marks its first render for the start-up benchmark", () => {
    performance.clearMarks();
    render(<RootView screens={noScreens} hooks={noSources} />);
    expect(performance.getEntriesByName("nirab:root-rendered")).toHaveLength(1);
  });
});

describe("crash boundary", () => {
  function Broken(): never {
    throw new Error("kaboom");
  }

  it("replaces everything with the restart screen in the current language and reloads on restart", async () => {
    const user = userEvent.setup();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const reload = vi.spyOn(documentActions, "reload").mockImplementation(() => {});
    await i18n.changeLanguage("en");
    const screens = { ...everyScreen, policyGate: { Screen: Broken, useAccepted: () => false } };
    render(
      <CrashBoundary>
        <RootView screens={screens} hooks={noSources} />
      </CrashBoundary>,
    );
    const alert = screen.getByRole("alert");
    expect(alert.querySelector("h1")?.textContent).toBe("Something unexpected happened");
    expect(alert.textContent).toContain("Don't worry — your work is saved.");
    expect(screen.queryByRole("group", { name: "Toggle theme" })).toBeNull();
    expect(log).toHaveBeenCalledWith("[nirab] UI crash:", expect.objectContaining({ message: "kaboom" }), expect.any(String));

    await user.click(screen.getByRole("button", { name: "Restart" }));
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
