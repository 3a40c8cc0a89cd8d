import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { initialAuthState, useAuthStore } from "../../account/authStore";
import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { useProjectsStore } from "../../projects/projectsStore";
import { i18n } from "../../i18n";
import { installFakeBridge } from "../../shell/testing/fakeBridge";
import { workspaceSlots, type AssistantContext } from "../slots/slots";
import { WorkspaceScreen } from "../WorkspaceScreen";
import { answering } from "../../agent/testing/streamedChild";

const live = "https://cafe-orders.nirab.app";
let checkups: string[];
let seen: AssistantContext[];

beforeEach(async () => {
  Element.prototype.scrollIntoView = () => {};
  await i18n.changeLanguage("en");
  installFakeBridge()
    .handle("event.listen", () => 1)
    .handle("event.unlisten", null)
    .handle("app.version", "0.8.14")
    .handle("exec_streamed", answering({ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 }));
  checkups = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      checkups.push(url);
      const body = { verdict: "warn", fixable: false, findings: [{ code: "email_setup", level: "warn" }, { code: "dns_magic", level: "warn" }] };
      return new Response(JSON.stringify(body), { status: 200, headers: { "content-type": "application/json" } });
    }),
  );
  seen = [];
  workspaceSlots.assistantPanel = ({ context }) => {
    seen.push(context);
    return null;
  };
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true, mode: "nirab", nirabToken: "tok-1", managedAi: true });
  const record = { id: "p1", idea: "Café orders", projectDir: "/home/f/NirabProjects/cafe", createdAt: 1, deployUrl: live, hasBackend: true };
  useProjectsStore.setState({ projects: [record] });
  useBuildStore.setState({ ...buildDefaults(), status: "done", currentProjectId: "p1", projectDir: record.projectDir, deployUrl: live, deployStatus: "done", hasBackend: true });
});

afterEach(() => {
  vi.unstubAllGlobals();
  workspaceSlots.assistantPanel = null;
});

describe("the checkup in the workspace", { timeout: 30_000 }, () => {
  it("runs once for a live product, marks the tabs, shows in the Status tab and reaches the assistant", async () => {
    const user = userEvent.setup({ delay: null });
    render(<WorkspaceScreen />);
    const status = await screen.findByRole("tab", { name: /Status/ });
    await waitFor(() => expect(within(status).queryByRole("img", { name: "needs attention" })).not.toBeNull());
    expect(within(screen.getByRole("tab", { name: /Product/ })).getByRole("img", { name: "needs attention" })).toBeTruthy();
    expect(checkups).toHaveLength(1);
    expect(checkups[0]).toMatch(/\/api\/backend\/checkup\?clientId=p1$/);

    await user.click(status);
    expect(await screen.findByText("Your product can't send email — people who sign up won't get the confirmation.")).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Help" }));
    await waitFor(() => expect(seen.at(-1)?.findings).toEqual([{ code: "email_setup", level: "warn" }]));
    expect(checkups).toHaveLength(1);
  });

  it("offers no checkup and runs none for a founder who is not signed in", async () => {
    useAuthStore.setState({ ...initialAuthState(), authHydrated: true, mode: "byok", anthropicKey: "sk-ant-x" });
    const user = userEvent.setup({ delay: null });
    render(<WorkspaceScreen />);
    await user.click(await screen.findByRole("tab", { name: /Status/ }));
    expect(screen.queryByRole("button", { name: "Check my product" })).toBeNull();
    expect(checkups).toEqual([]);
  });
});
