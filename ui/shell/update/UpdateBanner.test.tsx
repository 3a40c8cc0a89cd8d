import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { i18n } from "../../i18n";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { copiedResetMs, UpdateBanner } from "./UpdateBanner";

const offer = (version: string) => ({ rid: 1, version, currentVersion: "0.8.14", body: "", date: null });
const linux = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";
const mac = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15";

let bridge: FakeBridge;
let focused: boolean;
let clipboard: string[];

// After userEvent.setup(), which puts a clipboard of its own in place.
function stubClipboard(writeText: (text: string) => Promise<void> = async (text) => void clipboard.push(text)) {
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
}

function setUserAgent(agent: string) {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(agent);
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  focused = true;
  clipboard = [];
  vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
  bridge = installFakeBridge({
    config: { serviceBaseUrl: "https://nirab.example", updateDownloadUrl: "https://updates.nirab.example/download" },
  })
    .handle("notification.isPermissionGranted", true)
    .handle("notification.notify", null)
    .handle("shell.open", null);
  (globalThis as { Notification?: unknown }).Notification = { permission: "default" };
});

afterEach(() => {
  delete (navigator as { clipboard?: unknown }).clipboard;
});

describe("finding an update", () => {
  it("shows nothing while no update is offered", async () => {
    bridge.handle("updater.check", null);
    const { container } = render(<UpdateBanner />);
    await act(() => bridge.settle());
    expect(container.innerHTML).toBe("");
  });

  it("offers the update; no OS notification while the window has the focus", async () => {
    bridge.handle("updater.check", offer("0.9.1"));
    render(<UpdateBanner />);
    expect(await screen.findByText("A new version is ready (0.9.1)")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Update" })).toBeTruthy();
    expect(bridge.callsOf("notification.notify")).toEqual([]);
  });

  it("also notifies when the window is in the background", async () => {
    focused = false;
    bridge.handle("updater.check", offer("0.9.2"));
    render(<UpdateBanner />);
    await screen.findByText("A new version is ready (0.9.2)");
    await act(() => bridge.settle());
    expect(bridge.callsOf("notification.notify").map((call) => call.args)).toEqual([
      { title: "Nirab update ready", body: "A new version is ready to install. Come back to Nirab to update." },
    ]);
  });
});

describe("installing", () => {
  it("disables the button while installing, then falls back to the download page off Linux", async () => {
    setUserAgent(mac);
    const user = userEvent.setup();
    let finish!: (value: unknown) => void;
    bridge.handle("updater.check", offer("0.9.3")).handle("updater.downloadAndInstall", () => new Promise((resolve) => (finish = resolve)));
    render(<UpdateBanner />);
    await user.click(await screen.findByRole("button", { name: "Update" }));
    const busy = screen.getByRole("button", { name: "Updating…" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);

    // The install returned but the restart did not take the application down.
    bridge.handle("process.restart", null);
    await act(async () => finish(null));
    expect(await screen.findByText("This install couldn't update itself — download the new version")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Download" }));
    expect(bridge.callsOf("shell.open").map((call) => call.args)).toEqual([{ url: "https://nirab.example/#indir" }]);
  });

  it("on Linux, a failed install shows the terminal command, copies it and resets the copy button after 2 s", async () => {
    setUserAgent(linux);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const user = userEvent.setup();
    stubClipboard();
    bridge.handle("updater.check", offer("0.9.4")).fail("updater.downloadAndInstall", "this installation cannot replace itself");
    render(<UpdateBanner />);
    await user.click(await screen.findByRole("button", { name: "Update" }));

    const command = await screen.findByText(/mktemp -d/);
    expect(command.textContent).toContain("https://updates.nirab.example/download");
    expect(screen.getByText("Ubuntu / Debian / Mint:")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("Güncelleme kurulamadı:", "this installation cannot replace itself");

    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await user.click(screen.getByRole("button", { name: "Copy" }));
      expect(clipboard).toEqual([command.textContent]);
      expect(screen.getByRole("button", { name: "Copied ✓" })).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(copiedResetMs - 100));
      expect(screen.getByRole("button", { name: "Copied ✓" })).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(200));
      expect(screen.getByRole("button", { name: "Copy" })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }

    await user.click(screen.getByRole("button", { name: "Other distro / format (AppImage · Fedora .rpm) →" }));
    expect(bridge.callsOf("shell.open").map((call) => call.args.url)).toEqual(["https://nirab.example/#indir"]);
  });

  it("leaves the copy button alone when the clipboard refuses", async () => {
    setUserAgent(linux);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const user = userEvent.setup();
    stubClipboard(() => Promise.reject(new Error("not allowed")));
    bridge.handle("updater.check", offer("0.9.5")).fail("updater.downloadAndInstall", "nope");
    render(<UpdateBanner />);
    await user.click(await screen.findByRole("button", { name: "Update" }));
    await user.click(await screen.findByRole("button", { name: "Copy" }));
    expect(screen.getByRole("button", { name: "Copy" })).toBeTruthy();
  });
});
