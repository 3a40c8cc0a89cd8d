import { render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../testing/fakeBridge";
import { Chip, PrimaryButton, SecondaryButton } from "./buttons";
import { openFolder, openPath } from "./openers";
import { useUiStore } from "./uiStore";
import { VersionLabel } from "./VersionLabel";

describe("version label", () => {
  it("shows the version once the app service answers", async () => {
    installFakeBridge().handle("app.version", "0.8.14");
    const { container } = render(<VersionLabel />);
    expect(container.textContent).toBe("");
    await waitFor(() => expect(container.textContent).toBe(" · v0.8.14"));
  });

  it("shows nothing when the version query fails", async () => {
    const bridge = installFakeBridge().fail("app.version", "app.version not allowed");
    const { container } = render(<VersionLabel />);
    await bridge.settle();
    expect(container.textContent).toBe("");
  });
});

describe("path openers", () => {
  it("hand the path to the native opener and wait for it", async () => {
    const bridge = installFakeBridge().handle("open_path", null);
    await openPath("/home/f/NirabProjects/shop/README.md");
    await openFolder("/home/f/NirabProjects/shop/store-assets");
    expect(bridge.calls).toEqual([
      { cmd: "open_path", args: { path: "/home/f/NirabProjects/shop/README.md" } },
      { cmd: "open_path", args: { path: "/home/f/NirabProjects/shop/store-assets" } },
    ]);
  });

  it("reject with the native refusal text", async () => {
    installFakeBridge().fail("open_path", "Güvenlik: yol proje klasörünün dışında.");
    await expect(openPath("/etc/passwd")).rejects.toBe("Güvenlik: yol proje klasörünün dışında.");
  });

  it("reject when there is no native side at all", async () => {
    await expect(openPath("/x")).rejects.toBe("native bridge unavailable");
  });
});

describe("interface store", () => {
  it("opens support without a message or anchor, with both, and closes it clean", () => {
    const { openSupport, closeSupport } = useUiStore.getState();
    openSupport();
    expect(useUiStore.getState()).toMatchObject({ supportOpen: true, supportSeen: null, supportAnchor: "" });
    openSupport("Bağlantı kurulamadı", "#connection");
    expect(useUiStore.getState()).toMatchObject({ supportOpen: true, supportSeen: "Bağlantı kurulamadı", supportAnchor: "#connection" });
    closeSupport();
    expect(useUiStore.getState()).toMatchObject({ supportOpen: false, supportSeen: null, supportAnchor: "" });
  });
});

describe("buttons", () => {
  it("are plain buttons unless told otherwise, so they never submit a form by accident", () => {
    render(
      <form>
        <PrimaryButton>one</PrimaryButton>
        <SecondaryButton>two</SecondaryButton>
        <Chip active>three</Chip>
        <PrimaryButton type="submit">send</PrimaryButton>
      </form>,
    );
    expect(screen.getAllByRole("button").map((button) => button.getAttribute("type"))).toEqual(["button", "button", "button", "submit"]);
    expect(screen.getByRole("button", { name: "three" }).getAttribute("aria-pressed")).toBe("true");
  });
});
