import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { initialAuthState, useAuthStore } from "../../account/authStore";
import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { useProjectsStore } from "../../projects/projectsStore";
import { i18n } from "../../i18n";
import { installFakeBridge } from "../../shell/testing/fakeBridge";
import { WorkspaceScreen } from "../WorkspaceScreen";
import { fillWorkspaceSlots } from "../slots/slots";
import { GithubModal, YoursTabContent } from "../slots/yours";
import { answering } from "../../agent/testing/streamedChild";

fillWorkspaceSlots({ tabContent: { yours: YoursTabContent }, modalPanels: { github: GithubModal } });

let listenerIds = 0;

const product = (id: string, folder: string) => ({
  status: "done" as const,
  currentProjectId: id,
  projectDir: folder,
  idea: "An ordering app for cafés.",
  testStatus: "pass" as const,
  regressionSignal: "ok" as const,
  reviewResult: { verdict: "clean" as const, summary: "" },
});

beforeEach(async () => {
  Element.prototype.scrollIntoView = () => {};
  await i18n.changeLanguage("en");
  installFakeBridge()
    .handle("event.listen", () => ++listenerIds)
    .handle("event.unlisten", null)
    .handle("app.version", "0.8.14")
    .handle("exec_streamed", answering({ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 }))
    .handle("kill_process", null)
    .handle("sandbox_status", { available: true });
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true, mode: "byok", anthropicKey: "sk-ant-x" });
  useProjectsStore.setState({ projects: [{ id: "p1", idea: "An ordering app for cafés.", projectDir: "/home/f/NirabProjects/My Café!", createdAt: 1 }] });
  useBuildStore.setState({ ...buildDefaults(), ...product("p1", "/home/f/NirabProjects/My Café!") });
});

async function openYours() {
  const user = userEvent.setup();
  render(<WorkspaceScreen />);
  await user.click(await screen.findByRole("tab", { name: "Yours" }));
  // The tab's content comes with its own chunk.
  const panel = await screen.findByRole("tabpanel");
  await within(panel).findByRole("button", { name: "View source" });
  return { user, panel };
}

describe("the Yours tab", () => {
  it("offers the source, and the product data only with a service token", async () => {
    const { panel } = await openYours();
    expect(within(panel).getAllByRole("button").map((b) => b.textContent)).toEqual(["View source", "Download", "Push to GitHub"]);
    expect(within(panel).queryByText("Product data")).toBeNull();
    act(() => useAuthStore.setState({ nirabToken: "tok" }));
    expect(within(panel).getByText("Product data")).toBeTruthy();
    expect(within(panel).getByRole("button", { name: "Download data" })).toBeTruthy();
  });

  it("opens the GitHub panel with the folder's cleaned name and enables the push once both fields hold text", async () => {
    const { user, panel } = await openYours();
    await user.click(within(panel).getByRole("button", { name: "Push to GitHub" }));
    const dialog = await screen.findByRole("dialog");
    const repo = within(dialog).getByLabelText("Repository name") as HTMLInputElement;
    expect(repo.value).toBe("my-caf");
    const token = within(dialog).getByLabelText("GitHub access token") as HTMLInputElement;
    expect(token.type).toBe("password");
    expect(token.autocomplete).toBe("off");
    const push = within(dialog).getByRole("button", { name: "Push to GitHub" }) as HTMLButtonElement;
    expect(push.disabled).toBe(true);
    await user.type(token, "   ");
    expect(push.disabled).toBe(true);
    await user.type(token, "ghp_x");
    expect(push.disabled).toBe(false);
    await user.clear(repo);
    expect(push.disabled).toBe(true);
    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the network offer", () => {
  it("shows for a proven product with the network on, stays closed for that product only, and has no buttons without their panels", async () => {
    useAuthStore.setState({ ecosystem: true });
    const { user } = await openYours();
    const offer = () => screen.queryByText("🎯 Your product is investment-ready!");
    expect(offer()).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Publish my profile" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Find an expert" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(offer()).toBeNull();
    act(() => useBuildStore.setState(product("p2", "/home/f/NirabProjects/other")));
    expect(offer()).toBeTruthy();
    act(() => useBuildStore.setState(product("p1", "/home/f/NirabProjects/My Café!")));
    expect(offer()).toBeNull();
    act(() => useBuildStore.setState({ reviewResult: { verdict: "issues", severity: "low", summary: "x" }, currentProjectId: "p2" }));
    expect(offer()).toBeNull();
  });
});
