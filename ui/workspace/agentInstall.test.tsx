import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { i18n } from "../i18n";
import { installFakeBridge, uninstallFakeBridge } from "../shell/testing/fakeBridge";
import { AgentInstallPanel } from "./SetupViews";

const digest = "ab".repeat(32);
const vendorCommand = "curl -fsSL https://claude.ai/install.sh | bash";

beforeEach(async () => {
  await i18n.changeLanguage("en");
});

function panel(config: Record<string, unknown> | null) {
  if (config) installFakeBridge({ config });
  else uninstallFakeBridge();
  render(<AgentInstallPanel onInstalled={() => {}} onRetry={() => {}} />);
  return {
    command: document.querySelector("[data-install-command]")?.textContent ?? null,
    installButton: document.querySelector('[data-action="install-agent"]') !== null,
  };
}

describe("the agent install panel", () => {
  it.each<[string, Record<string, unknown> | null, string | null]>([
    ["a configured https address and digest", { installerUrl: "https://get.example/install.sh", installerSha256: digest }, null],
    ["an upper-case digest", { installerUrl: "https://get.example/install.sh", installerSha256: digest.toUpperCase() }, null],
    ["both settings empty", { installerUrl: "", installerSha256: "" }, vendorCommand],
    ["no digest", { installerUrl: "https://get.example/install.sh", installerSha256: "" }, "curl -fsSL https://get.example/install.sh | bash"],
    ["a digest that is not 64 hex characters", { installerUrl: "https://get.example/install.sh", installerSha256: "abc123" }, "curl -fsSL https://get.example/install.sh | bash"],
    ["a plain-http address", { installerUrl: "http://get.example/install.sh", installerSha256: digest }, "curl -fsSL http://get.example/install.sh | bash"],
    ["an address with a shell character", { installerUrl: "https://get.example/i nstall.sh", installerSha256: "" }, "curl -fsSL 'https://get.example/i nstall.sh' | bash"],
    ["no shell (the compiled-in settings, without a digest)", null, vendorCommand],
  ])("with %s", (_case, config, command) => {
    const shown = panel(config);
    expect(shown.command).toBe(command);
    expect(shown.installButton).toBe(command === null);
    // The guide and the retry stay in both forms.
    expect(screen.getByRole("button", { name: "Installation guide" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it("explains the command in both languages and copies it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const writeText = vi.fn(async () => {});
      Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
      panel({ installerUrl: "", installerSha256: "" });
      expect(document.body.textContent).toContain(
        "Install Claude Code from the terminal — copy the command, paste it into a terminal and press Enter. When it has finished, come back and press “Try again”.",
      );
      await act(async () => {
        screen.getByRole("button", { name: "Copy" }).click();
      });
      expect(writeText).toHaveBeenCalledWith(vendorCommand);
      expect(screen.getByRole("button", { name: "Copied ✓" })).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(screen.getByRole("button", { name: "Copy" })).toBeTruthy();

      await act(() => i18n.changeLanguage("tr"));
      expect(document.body.textContent).toContain(
        "Claude Code'u terminalden kur — komutu kopyala, terminale yapıştır ve Enter'a bas. Kurulum bitince buraya dön ve “Tekrar dene”ye bas.",
      );
      expect(screen.getByRole("button", { name: "Kopyala" })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});
