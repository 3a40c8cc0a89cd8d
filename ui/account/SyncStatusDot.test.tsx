import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useProjectsStore } from "../projects/projectsStore";
import { i18n } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { initialAuthState, useAuthStore } from "./authStore";
import { useSyncStatusStore } from "./sync";
import { SyncStatusDot, syncTimeText } from "./SyncStatusDot";
import { installFakeFetch, reply } from "./testing/fakeFetch";

let bridge: FakeBridge;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  bridge = installFakeBridge({ config: { serviceBaseUrl: "https://svc.example" } }).handle("app.version", "0.8.14");
  useAuthStore.setState({ ...initialAuthState(), nirabToken: "tok-1", mode: "nirab" });
  useSyncStatusStore.setState({ status: "idle", lastSyncedAt: null });
  useProjectsStore.setState({ projects: [{ id: "p1", idea: "Kahve", projectDir: "/p" }] });
});
afterEach(() => vi.unstubAllGlobals());

const text = () => document.querySelector("[data-sync-text]")?.textContent;

describe("the sync indicator", () => {
  it("is not drawn while signed out", () => {
    useAuthStore.setState({ nirabToken: null });
    const { container } = render(<SyncStatusDot />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    ["idle", null, "Cloud sync ready", "bg-border-strong"],
    ["syncing", null, "Syncing…", "bg-accent"],
    ["synced", null, "Synced", "bg-positive"],
    ["error", null, "Cloud pending", "bg-text-muted"],
  ] as const)("reads %s as %s", (status, at, label, dot) => {
    useSyncStatusStore.setState({ status, lastSyncedAt: at });
    render(<SyncStatusDot />);
    expect(text()).toBe(label);
    expect(document.querySelector(`[data-sync-indicator] .${dot}`)).not.toBeNull();
    expect(document.querySelector("[data-sync-indicator] .bg-danger, [data-sync-indicator] .text-danger")).toBeNull();
  });

  it("shows the time of the last sync as hour and minute", () => {
    const at = new Date(2026, 5, 4, 14, 5, 33).getTime();
    useSyncStatusStore.setState({ status: "synced", lastSyncedAt: at });
    render(<SyncStatusDot />);
    expect(text()).toBe("Synced · 14:05");
    expect(syncTimeText(at, "tr")).toBe("14:05");
  });

  it("offers 'Try now' only when pending, and syncs the current list on it", async () => {
    const user = userEvent.setup();
    const net = installFakeFetch(() => reply(200));
    useSyncStatusStore.setState({ status: "error" });
    render(<SyncStatusDot />);
    await user.click(screen.getByText("Try now"));
    await act(() => bridge.settle());
    expect(net.calls.map((call) => (call.json() as { projects: { id: string }[] }).projects.map((p) => p.id))).toEqual([["p1"]]);
    expect(text()).toMatch(/^Synced · /);
    expect(screen.queryByText("Try now")).toBeNull();
  });

  it("explains itself in a popover that a click outside closes", async () => {
    const user = userEvent.setup();
    render(
      <>
        <p data-testid="outside">outside</p>
        <SyncStatusDot />
      </>,
    );
    const info = screen.getByLabelText("What is cloud sync?");
    expect(info.getAttribute("aria-expanded")).toBe("false");
    await user.click(info);
    expect(info.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByRole("dialog").textContent).toMatch(/Only your projects' status is synced, never the code/);
    await user.click(screen.getByRole("dialog"));
    expect(screen.queryByRole("dialog")).not.toBeNull();
    await user.click(screen.getByTestId("outside"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
