import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useBuildStore } from "../../pipeline/buildStore";
import { useProjectsStore } from "../../projects/projectsStore";
import { currentProductIdea } from "../../app/account";
import { i18n } from "../../i18n";
import { installFakeBridge, type FakeBridge } from "../../shell/testing/fakeBridge";
import { SupportDialog } from "./SupportDialog";

const linux = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
let bridge: FakeBridge;
let onClose: ReturnType<typeof vi.fn<() => void>>;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(linux);
  bridge = installFakeBridge({
    config: { supportAddress: "help@nirab.example", serviceBaseUrl: "https://svc.example" },
  })
    .handle("app.version", "0.8.14")
    .handle("shell.open", null);
  onClose = vi.fn<() => void>();
  useBuildStore.setState({ projectDir: null, currentProjectId: null });
  useProjectsStore.setState({ projects: [] });
});
afterEach(() => {
  delete (navigator as { clipboard?: unknown }).clipboard;
});

async function show(seenMessage: string | null = null, pageAnchor = "") {
  const user = userEvent.setup();
  render(<SupportDialog onClose={onClose} seenMessage={seenMessage} pageAnchor={pageAnchor} productIdea={currentProductIdea} />);
  await act(() => bridge.settle());
  return user;
}

const openedBody = () => {
  const url = bridge.callsOf("shell.open").at(-1)!.args.url as string;
  return { address: url.slice(0, url.indexOf("?")), body: decodeURIComponent(url.slice(url.indexOf("&body=") + 6)) };
};

describe("the support dialog", () => {
  it("from the account panel prepares the mail with the version and the computer", async () => {
    const user = await show();
    await user.click(screen.getByText("Send an email"));
    expect(openedBody()).toEqual({
      address: "mailto:help@nirab.example",
      body: "What I was trying to do:\n\nWhat happened:\n\n— Nirab details (for the support team) —\nVersion: 0.8.14\nComputer: Linux",
    });
    expect(screen.getByRole("status").textContent).toBe("Your email app is open — write your message and send it.");
    expect(document.querySelector("[data-support-address]")?.textContent).toBe("help@nirab.example");
  });

  it("names the open product and the message seen, and leaves out an unknown version", async () => {
    bridge.fail("app.version", "no app service");
    useProjectsStore.setState({ projects: [{ id: "p1", idea: "Kahve\n\tdükkânı", projectDir: "/home/f/NirabProjects/kahve" }] });
    useBuildStore.setState({ projectDir: "/home/f/NirabProjects/kahve", currentProjectId: "p1" });
    const user = await show("Build stopped: npm test failed");
    await user.click(screen.getByText("Send an email"));
    expect(openedBody().body).toBe(
      "What I was trying to do:\n\nWhat happened:\n\nThe message I saw:\nBuild stopped: npm test failed\n\n" +
        "— Nirab details (for the support team) —\nComputer: Linux\nProduct: Kahve dükkânı",
    );
  });

  it("points to the copy button when the mail program cannot be opened", async () => {
    bridge.fail("shell.open", "no handler for mailto");
    const user = await show();
    await user.click(screen.getByText("Send an email"));
    expect(screen.getByRole("status").textContent).toMatch(/Your email app couldn't be opened/);
    expect(screen.getByRole("status").className).toContain("text-warn");
  });

  it("copies the address with the web clipboard, else with the copy command", async () => {
    const user = await show();
    const copied: string[] = [];
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (text: string) => void copied.push(text) } });
    await user.click(screen.getByText("Copy address"));
    expect(copied).toEqual(["help@nirab.example"]);
    expect(screen.getByText("Copied")).toBeTruthy();
  });

  it("falls back to the copy command, and leaves the button when both fail", async () => {
    const user = await show();
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async () => Promise.reject(new Error("denied")) } });
    let selected = "";
    const exec = vi.fn(() => {
      const field = document.activeElement;
      selected = field instanceof HTMLTextAreaElement ? field.value.slice(field.selectionStart, field.selectionEnd) : "";
      return false;
    });
    Object.defineProperty(document, "execCommand", { configurable: true, value: exec });
    await user.click(screen.getByText("Copy address"));
    expect(exec).toHaveBeenCalledWith("copy");
    expect(selected).toBe("help@nirab.example");
    expect(screen.getByText("Copy address")).toBeTruthy();
    expect(document.querySelector("textarea")).toBeNull();

    exec.mockReturnValue(true);
    await user.click(screen.getByText("Copy address"));
    expect(screen.getByText("Copied")).toBeTruthy();
  });

  it.each([
    ["", "https://svc.example/support"],
    ["#connection", "https://svc.example/support#connection"],
  ])("opens the support page at the anchor %j", async (anchor, url) => {
    const user = await show("x", anchor);
    await user.click(screen.getByText("Open the support page"));
    expect(bridge.callsOf("shell.open").map((call) => call.args.url)).toEqual([url]);
  });

  // The address shown, copied and mailed follows the interface language; one address set for
  // both languages is used in both.
  it.each([
    ["en", undefined, "support@nirab.app"],
    ["tr", undefined, "destek@nirab.app"],
    ["en", { tr: "yardim@ornek.com.tr", en: "help@example.com" }, "help@example.com"],
    ["tr", { tr: "yardim@ornek.com.tr", en: "help@example.com" }, "yardim@ornek.com.tr"],
    ["tr", "help@nirab.example", "help@nirab.example"],
  ])("in %s with the setting %j writes to %s", async (language, setting, address) => {
    await i18n.changeLanguage(language);
    bridge = installFakeBridge({ config: setting === undefined ? {} : { supportAddress: setting } })
      .handle("app.version", "0.8.14")
      .handle("shell.open", null);
    const user = await show();
    expect(document.querySelector("[data-support-address]")?.textContent).toBe(address);
    await user.click(screen.getByText(language === "en" ? "Send an email" : "E-posta gönder"));
    expect(openedBody().address).toBe(`mailto:${address}`);
  });

  it("closes with Escape", async () => {
    const user = await show();
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
