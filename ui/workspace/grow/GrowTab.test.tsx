import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { buildDefaults, type BuildState } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { i18n } from "../../i18n";
import { createScreenStore, ScreenContext, type ScreenStore } from "../screenState";
import { workspaceSlots } from "../slots/slots";
import { GrowTab } from "./GrowTab";

let screenStore: ScreenStore;

function show(patch: Partial<BuildState>) {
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
});
