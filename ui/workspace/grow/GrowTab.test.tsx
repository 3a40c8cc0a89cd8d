import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore, type BuildStore } from "../../pipeline/buildStore";
import { i18n } from "../../i18n";
import { createScreenStore, ScreenContext, type ScreenStore } from "../screenState";
import { workspaceSlots } from "../slots/slots";
import { GrowTab } from "./GrowTab";

let screenStore: ScreenStore;

function show(patch: Partial<BuildStore>) {
  useBuildStore.setState({ ...buildDefaults(), status: "done", projectDir: "/home/f/NirabProjects/kafe", currentProjectId: "p1", ...patch });
  screenStore = createScreenStore();
  return render(
    <ScreenContext.Provider value={screenStore}>
      <GrowTab lang="en" />
    </ScreenContext.Provider>,
  );
}

const Panel = () => null;

beforeEach(async () => {
  await i18n.changeLanguage("en");
});
afterEach(() => {
  workspaceSlots.modalPanels = {};
  workspaceSlots.customDomainPanel = null;
});

// Clicks through user-event are slow on a loaded machine; the default five seconds are not a limit of the view.
describe("the Grow tab", { timeout: 30_000 }, () => {
  it("offers payments, service keys and a domain only when their panels exist, and opens them by name", async () => {
    const product = { hasPayments: true, requiredSecrets: ["STRIPE_KEY", "MAIL_KEY"], providedSecrets: ["MAIL_KEY"] };
    const { unmount } = show(product);
    expect(screen.queryByRole("button", { name: "Enable payments" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Connect custom domain" })).toBeNull();
    unmount();

    workspaceSlots.modalPanels = { payments: Panel, serviceSecrets: Panel };
    workspaceSlots.customDomainPanel = Panel;
    show(product);
    await userEvent.click(screen.getByRole("button", { name: "Enable payments" }));
    expect(screenStore.getState().openPanel).toBe("payments");
    await userEvent.click(screen.getByRole("button", { name: "Enter service keys (1)" }));
    expect(screenStore.getState().openPanel).toBe("serviceSecrets");
    await userEvent.click(screen.getByRole("button", { name: "Connect custom domain" }));
    expect(screenStore.getState().customDomainOpen).toBe(true);
  });

  it("shows the phone-app section for a mobile product or a PWA only", () => {
    const { unmount } = show({ projectType: "web" });
    expect(screen.queryByText("Phone app (Android)")).toBeNull();
    unmount();
    show({ projectType: "web", isPwa: true });
    expect(screen.getByText("Phone app (Android)")).toBeTruthy();
  });

  it("disables every packaging and store button while a publish uploads", () => {
    show({ projectType: "mobile", deployStatus: "uploading" });
    for (const name of ["Build a test package", "Build the Play Store package", "Generate store listing", "Capture store screenshots", "Prepare app icon (512)", "Create feature graphic (1024×500)"])
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("offers Android Studio, a new try and Try anyway when the SDK is missing", () => {
    show({ projectType: "mobile", nativeStatus: "error", nativeArtifact: "apk", nativePrereqIssue: "no-sdk", nativeSdkBlocked: true, nativeError: "I couldn't find the Android SDK on your computer." });
    expect(screen.getByRole("alert").textContent).toBe("I couldn't find the Android SDK on your computer.");
    for (const name of ["Download Android Studio", "I installed it, try again", "Try anyway"]) expect(screen.getByRole("button", { name })).toBeTruthy();
  });

  it("shows no store files button for an unsaved listing, and one for a ready screenshot set", () => {
    const { unmount } = show({ isPwa: true, listingStatus: "ready", listingMarkdown: "## App name\nKafe", listingSaved: false });
    expect(screen.getByText("Your store listing is ready but couldn't be saved to a file; you can copy it below.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Open store files folder" })).toBeNull();
    unmount();
    show({ isPwa: true, screenshotStatus: "ready", screenshotCount: 2, screenshotMultiScreen: false });
    expect(screen.getByText("Your app has a single screen; 2 phone screenshots of it are ready.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open store files folder" })).toBeTruthy();
  });

  it("toggles the upload guide", async () => {
    show({ isPwa: true });
    await userEvent.click(screen.getByRole("button", { name: "Upload guide" }));
    expect(screen.getByRole("heading", { name: "Upload your app to Google Play" })).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Upload guide" }));
    expect(screen.queryByRole("heading", { name: "Upload your app to Google Play" })).toBeNull();
  });

  // A key set aside where the upload key is kept is the founder's to decide: what keytool read of
  // it, and the two answers; it is asked for whenever the section shows.
  it("shows a key set aside with its certificate's name, date and fingerprint, and the two answers", async () => {
    const calls: unknown[][] = [];
    const fingerprint = "2C:64:E7:D8:C7:E9:11:8D:B1:5A:49:75:B3:44:F6:01:F2:2A:CE:54:2F:43:E8:33:73:18:82:0B:81:F6:4C:4A";
    show({
      isPwa: true,
      signingKeys: [
        { name: "nirab-signing-set-aside", read: "read", owner: "CN=Kafe, O=Nirab, C=TR", madeAt: Date.UTC(2024, 2, 5, 23, 30), fingerprint, detail: null },
        { name: "nirab-signing-set-aside-2", read: "unopened", owner: null, madeAt: null, fingerprint: null, detail: null },
      ],
      loadSigningKeys: async (...args) => void calls.push(["load", ...args]),
      chooseSigningKey: async (...args) => void calls.push(["choose", ...args]),
    });
    expect(calls).toEqual([["load", "en"]]);
    const first = document.querySelector('[data-waiting-key="nirab-signing-set-aside"]')!;
    expect(first.querySelector("h4")!.textContent).toBe("Is this your upload key?");
    expect(first.querySelector("[data-key-owner]")!.textContent).toBe("CN=Kafe, O=Nirab, C=TR");
    expect(first.querySelector("[data-key-made]")!.textContent).toBe("5 March 2024");
    expect(first.querySelector("[data-key-fingerprint]")!.textContent).toBe(fingerprint);
    expect(first.textContent).toContain("It may be your own upload key — a backup you brought back, the key of a product you renamed or moved, or one an earlier version of Nirab made — or something the product's own code left.");
    expect(first.textContent).not.toMatch(/delete it/i);
    const second = document.querySelector('[data-waiting-key="nirab-signing-set-aside-2"]')!;
    expect(second.querySelector('[data-action="use-signing-key"]')).toBeNull();
    expect(second.querySelector('[data-key-line="unopened"]')!.textContent).toBe(
      "I couldn't open this key with the passwords kept beside it (keystore.json), so I can't sign with it. If you have the right keystore.json, put it in the folder “nirab-signing-set-aside-2” and read it again; otherwise choose to make a new key.",
    );
    await userEvent.click(first.querySelector('[data-action="use-signing-key"]')!);
    await userEvent.click(second.querySelector('[data-action="new-signing-key"]')!);
    await userEvent.click(second.querySelector('[data-action="read-signing-key"]')!);
    expect(calls.slice(1)).toEqual([
      ["choose", "en", "nirab-signing-set-aside", "use"],
      ["choose", "en", "nirab-signing-set-aside-2", "new"],
      ["load", "en"],
    ]);
  });

  it.each([
    ["use", "From now on I sign with this key."],
    ["new", "I'll make a new upload key with the next Play Store package. The old one stays in the product folder as “nirab-signing-set-aside”; nothing was deleted."],
  ] as const)("says what the founder's answer %s does", (choice, text) => {
    show({ isPwa: true, signingKeyAnswer: { name: "nirab-signing-set-aside", choice } });
    expect(document.querySelector(`[data-key-line="${choice}"]`)!.textContent).toBe(text);
  });
});
