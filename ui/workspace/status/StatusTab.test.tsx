import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { initialAuthState, useAuthStore } from "../../account/authStore";
import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { useProjectsStore } from "../../projects/projectsStore";
import { i18n } from "../../i18n";
import { installFakeBridge } from "../../shell/testing/fakeBridge";
import { ObservabilityPanel } from "../../operations/heal/ObservabilityPanel";
import { useProductErrors } from "../../operations/heal/productErrors";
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
    .handle("exec_streamed", answering({ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 }))
    .handle("sandbox_status", { available: true });
  checkups = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      // The screen also reads the product's metrics, for the errors of its health card.
      if (!url.includes("/backend/metrics")) checkups.push(url);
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
  workspaceSlots.observabilityPanel = null;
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

describe("the checkup beside the product-health card", { timeout: 30_000 }, () => {
  const answer = (errors: { flow: string; message: string; count: number; lastAt: string }[]) =>
    vi.fn(async (url: string) => {
      const body = url.includes("/backend/checkup")
        ? { verdict: "ok", fixable: false, findings: [{ code: "published", level: "ok" }] }
        : url.includes("/backend/metrics")
          ? { users: 3, newUsers7d: 1, tables: [], errors }
          : { deployed: true, health: "healthy" };
      return new Response(JSON.stringify(body), { status: 200, headers: { "content-type": "application/json" } });
    });

  beforeEach(() => {
    useProductErrors.setState({ clientId: null, count: null });
    workspaceSlots.observabilityPanel = ObservabilityPanel;
  });

  it.each([
    [
      "production errors the checkup does not see",
      [
        { flow: "checkout", message: "TypeError: total is undefined", count: 5, lastAt: "2026-06-01T10:00:00Z" },
        { flow: "", message: "fetch failed", count: 3, lastAt: "2026-06-01T09:00:00Z" },
      ],
      "The checks passed, but your live product has logged errors in the last 7 days (8) — see Product health below.",
      true,
    ],
    ["no production errors", [], "Everything looks fine.", false],
  ])("with %s, the verdict and the Status tab's mark agree with the card", async (_name, errors, verdict, marked) => {
    vi.stubGlobal("fetch", answer(errors));
    const user = userEvent.setup({ delay: null });
    render(<WorkspaceScreen />);
    const status = await screen.findByRole("tab", { name: /Status/ });
    await user.click(status);
    expect(await screen.findByText(verdict)).toBeTruthy();
    if (marked) {
      await waitFor(() => expect(document.querySelector("[data-problem-flows]")).not.toBeNull());
      expect(screen.queryByText("Everything looks fine.")).toBeNull();
    } else {
      await waitFor(() => expect(document.querySelector("[data-no-errors]")).not.toBeNull());
    }
    await waitFor(() => expect(within(status).queryByRole("img", { name: "needs attention" }) !== null).toBe(marked));
  });
});
