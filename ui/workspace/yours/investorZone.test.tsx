import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { initialAuthState, useAuthStore } from "../../account/authStore";
import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { useProjectsStore } from "../../projects/projectsStore";
import { i18n } from "../../i18n";
import { installFakeBridge } from "../../shell/testing/fakeBridge";
import { installDueDiligenceAction } from "../../operations/documents/dueDiligenceAction";
import { installFounderDocActions } from "../../operations/documents/founderActions";
import { registerDocument } from "../../operations/documents/registry";
import { WorkspaceScreen } from "../WorkspaceScreen";
import { DocumentsList, dossierDocument } from "../slots/documents";
import { founderDocuments } from "../slots/founderDocs";
import { InvestorZone, ProfileModal, TalentModal } from "../slots/network";
import { fillWorkspaceSlots } from "../slots/slots";
import { YoursTabContent } from "../slots/yours";

// The Yours tab as the application fills it: the documents registered, the investor zone and the
// documents list in their slots.
installDueDiligenceAction(useBuildStore);
installFounderDocActions(useBuildStore);
for (const entry of [dossierDocument, ...founderDocuments]) registerDocument(entry);
fillWorkspaceSlots({
  tabContent: { yours: YoursTabContent },
  modalPanels: { publicProfile: ProfileModal, talent: TalentModal },
  yoursInvestorZone: InvestorZone,
  yoursDocuments: DocumentsList,
});

vi.setConfig({ testTimeout: 60_000 });

let listenerIds = 0;

beforeEach(() => {
  Element.prototype.scrollIntoView = () => {};
  installFakeBridge()
    .handle("event.listen", () => ++listenerIds)
    .handle("event.unlisten", null)
    .handle("app.version", "0.8.14")
    .handle("exec", { stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 })
    .handle("kill_process", null)
    .handle("sandbox_status", { available: true });
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true, mode: "byok", anthropicKey: "sk-ant-x", nirabToken: "tok" });
  useProjectsStore.setState({ projects: [{ id: "p1", idea: "Table ordering for cafés", projectDir: "/home/f/NirabProjects/cafe", createdAt: 1 }] });
  useBuildStore.setState({ ...buildDefaults(), status: "done", currentProjectId: "p1", projectDir: "/home/f/NirabProjects/cafe", idea: "Table ordering for cafés" });
});

async function openYours(tab: string) {
  const user = userEvent.setup();
  render(<WorkspaceScreen />);
  await user.click(await screen.findByRole("tab", { name: tab }));
  await waitFor(() => expect(document.querySelector("[data-documents]")).not.toBeNull());
  return user;
}

const buttonsOf = (selector: string) => [...document.querySelectorAll(`${selector} button`)].map((button) => button.textContent);

// What the open zone holds, in the order shown.
const zoneBlocks = () =>
  [...document.querySelectorAll("[data-investor-zone] [data-document], [data-investor-zone] [data-network-block], [data-investor-zone] [data-sim-zone]")].map(
    (block) => block.getAttribute("data-document") ?? block.getAttribute("data-network-block") ?? "simulation",
  );

describe("the Yours tab's investor zone", () => {
  it.each([
    {
      lang: "en",
      tab: "Yours",
      toggle: "Product dossier",
      hint: "The founder package you take to investors, and the ways to meet them, live here.",
      documents: ["Create product dossier", "Create business case", "Create pricing suggestion", "Financial model", "Market & competitors"],
      createPackage: "Create founder package",
    },
    {
      lang: "tr",
      tab: "Sana ait",
      toggle: "Ürün dosyası",
      hint: "Yatırımcıya götüreceğin kurucu paketi ve onlarla buluşmanın yolları burada.",
      documents: ["Ürün dosyası oluştur", "İş planı oluştur", "Fiyat önerisi oluştur", "Finansal model", "Pazar ve rakipler"],
      createPackage: "Kurucu paketi oluştur",
    },
  ])("opens in $lang on the founder package, ahead of the network's blocks, with the papers listed below it", async ({ lang, tab, toggle, hint, documents, createPackage }) => {
    await i18n.changeLanguage(lang);
    useAuthStore.setState({ ecosystem: true });
    const user = await openYours(tab);
    const closed = screen.getByRole("button", { name: `▶ ${toggle}` });
    expect(closed.getAttribute("aria-expanded")).toBe("false");
    expect(screen.getByText(hint)).toBeTruthy();
    expect(screen.queryByRole("button", { name: createPackage })).toBeNull();
    expect(zoneBlocks()).toEqual([]);
    expect(buttonsOf("[data-documents]")).toEqual(documents);

    await user.click(closed);
    const opened = screen.getByRole("button", { name: `▼ ${toggle}` });
    expect(opened.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText(hint)).toBeTruthy();
    await waitFor(() => expect(zoneBlocks()).toEqual(["founderPackage", "profile", "talent", "simulation"]));
    expect(within(document.querySelector('[data-document="founderPackage"]') as HTMLElement).getByRole("button").textContent).toBe(createPackage);
    // The package is the zone's, not the documents list's.
    expect(buttonsOf("[data-documents]")).toEqual(documents);

    await user.click(opened);
    expect(zoneBlocks()).toEqual([]);
    expect(screen.getByRole("button", { name: `▶ ${toggle}` })).toBeTruthy();
  });

  it("holds only the founder package without the founder network", async () => {
    await i18n.changeLanguage("en");
    useAuthStore.setState({ ecosystem: false });
    const user = await openYours("Yours");
    await user.click(screen.getByRole("button", { name: "▶ Product dossier" }));
    await waitFor(() => expect(zoneBlocks()).toEqual(["founderPackage"]));
  });
});
