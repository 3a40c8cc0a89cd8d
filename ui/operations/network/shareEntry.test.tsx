import { act, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { useAuthStore } from "../../account/authStore";
import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { useProjectsStore } from "../../projects/projectsStore";
import { i18n } from "../../i18n";
import { WorkspaceScreen } from "../../workspace/WorkspaceScreen";
import { DocumentsList, dossierDocument } from "../../workspace/slots/documents";
import { GithubModal, YoursTabContent } from "../../workspace/slots/yours";
import { founderDocuments } from "../../workspace/slots/founderDocs";
import { useFakeService } from "../../pipeline/testing/fakeServiceHarness";
import { InvestorShareModal, InvestorZone, ProfileModal, TalentModal } from "../../workspace/slots/network";
import { fillWorkspaceSlots } from "../../workspace/slots/slots";
import { installDueDiligenceAction } from "../documents/dueDiligenceAction";
import { installFounderDocActions } from "../documents/founderActions";
import { registerDocument } from "../documents/registry";
import { answering } from "../../agent/testing/streamedChild";

// The Yours tab with its documents and the founder network's panels, as the application fills them.
installDueDiligenceAction(useBuildStore);
installFounderDocActions(useBuildStore);
for (const entry of [dossierDocument, ...founderDocuments]) registerDocument(entry);
fillWorkspaceSlots({
  tabContent: { yours: YoursTabContent },
  modalPanels: { github: GithubModal, publicProfile: ProfileModal, talent: TalentModal, investorShare: InvestorShareModal },
  yoursInvestorZone: InvestorZone,
  yoursDocuments: DocumentsList,
});

vi.setConfig({ testTimeout: 60_000 });
configure({ asyncUtilTimeout: 15_000 });

const { service, bridge } = useFakeService();
const idea = "Table ordering for cafés: guests order from their table and the café sees every order on one screen, sorted by table and time.";
let listenerIds = 0;

beforeEach(async () => {
  Element.prototype.scrollIntoView = () => {};
  await i18n.changeLanguage("en");
  bridge()
    .handle("event.listen", () => ++listenerIds)
    .handle("event.unlisten", null)
    .handle("app.version", "0.8.14")
    .handle("exec_streamed", answering({ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 }))
    .handle("kill_process", null)
    .handle("sandbox_status", { available: true });
  useProjectsStore.setState({ projects: [{ id: "p1", idea, projectDir: "/home/f/NirabProjects/cafe", createdAt: 1 }] });
  useBuildStore.setState({
    ...buildDefaults(),
    status: "done",
    currentProjectId: "p1",
    projectDir: "/home/f/NirabProjects/cafe",
    idea,
    founderPackageStatus: "ready",
    founderPackageMarkdown: "# Founder Package\n\nCafés lose orders.",
  });
});

async function openPackageLine() {
  const user = userEvent.setup();
  render(<WorkspaceScreen />);
  await user.click(await screen.findByRole("tab", { name: "Yours" }));
  // The package opens the investor zone.
  await user.click(await screen.findByRole("button", { name: "▶ Product dossier" }));
  await waitFor(() => expect(document.querySelector('[data-document="founderPackage"]')).not.toBeNull());
  const line = document.querySelector('[data-document="founderPackage"]') as HTMLElement;
  return { user, line };
}

describe("the founder package's share button", () => {
  it("shows only with the founder network, between open and regenerate", async () => {
    useAuthStore.setState({ ecosystem: false });
    const { line } = await openPackageLine();
    expect(within(line).getAllByRole("button").map((b) => b.textContent)).toEqual(["Open founder package", "Regenerate"]);
    act(() => useAuthStore.setState({ ecosystem: true }));
    expect(within(line).getAllByRole("button").map((b) => b.textContent)).toEqual(["Open founder package", "Share with investor", "Regenerate"]);
  });

  it("opens the share dialog with the package, the idea's first 120 characters as title and the product folder", async () => {
    useAuthStore.setState({ ecosystem: true });
    const { user, line } = await openPackageLine();
    await user.click(within(line).getByRole("button", { name: "Share with investor" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Share with investor")).toBeTruthy();
    expect((within(dialog).getByRole("checkbox", { name: "Also share source code" }) as HTMLInputElement).disabled).toBe(false);
    await within(dialog).findByText("No shares yet.");
    await user.click(within(dialog).getByRole("button", { name: "Create share" }));
    await within(dialog).findByText("Send this link to your investor:");
    const sent = JSON.parse(service().requests.find((r) => r.method === "POST" && r.path === "/api/investor/grants")!.body);
    expect(sent).toMatchObject({ markdown: "# Founder Package\n\nCafés lose orders.", title: idea.slice(0, 120), scope: "dd", ttlDays: 30, lang: "en" });
    expect(sent.title).toHaveLength(120);
  });

  it("shows nothing once a change run has cleared the package", async () => {
    useAuthStore.setState({ ecosystem: true });
    const { user, line } = await openPackageLine();
    await user.click(within(line).getByRole("button", { name: "Share with investor" }));
    await screen.findByRole("dialog");
    act(() => useBuildStore.setState({ founderPackageStatus: "idle", founderPackageMarkdown: null }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
