import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { buildDefaults } from "../pipeline/buildState";
import { useBuildStore } from "../pipeline/buildStore";
import { useFakeService } from "../pipeline/testing/fakeServiceHarness";
import { useProjectsStore } from "../projects/projectsStore";
import { i18n } from "../i18n";
import { WorkspaceScreen } from "./WorkspaceScreen";
import { CustomDomainPanel } from "./slots/assist";
import { GrowTab } from "./slots/grow";
import { fillWorkspaceSlots } from "./slots/slots";

fillWorkspaceSlots({ tabContent: { grow: GrowTab }, customDomainPanel: CustomDomainPanel });

vi.setConfig({ testTimeout: 60_000 });

const { service, bridge } = useFakeService();
const folder = "/home/f/NirabProjects/cafe";
let listenerIds = 0;

// A product changed since its last publish: the store holds no address, the saved record still
// points at the live (older) version.
beforeEach(async () => {
  Element.prototype.scrollIntoView = () => {};
  await i18n.changeLanguage("en");
  bridge()
    .handle("event.listen", () => ++listenerIds)
    .handle("event.unlisten", null)
    .handle("app.version", "0.8.14")
    .handle("exec", { stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 })
    .handle("kill_process", null)
    .handle("dialog.confirm", false)
    .handle("sandbox_status", { available: true });
  useProjectsStore.setState({
    projects: [{ id: "p1", idea: "Table ordering for cafés", projectDir: folder, createdAt: 1, deployUrl: "https://cafe-orders.nirab.app", deployStale: true }],
  });
  useBuildStore.setState({ ...buildDefaults(), status: "done", currentProjectId: "p1", projectDir: folder, idea: "Table ordering for cafés", deployUrl: null });
});

async function fromGrowTab(user: ReturnType<typeof userEvent.setup>) {
  await user.click(await screen.findByRole("tab", { name: "Grow" }));
  await user.click(await screen.findByRole("button", { name: "Connect custom domain" }));
}

async function fromDeclinedAddressChange(user: ReturnType<typeof userEvent.setup>) {
  await user.type(await screen.findByPlaceholderText("E.g. Make the header blue and add a contact form below it"), "Change the app address to something shorter");
  await user.click(screen.getByRole("button", { name: "Apply" }));
}

describe("the custom-domain panel of a live product changed since its publish", () => {
  it.each([
    ["the Grow tab", fromGrowTab],
    ["a declined address-change question", fromDeclinedAddressChange],
  ])("opened from %s, reads the domain of the saved live address", async (_from, open) => {
    const user = userEvent.setup();
    render(<WorkspaceScreen />);
    await screen.findByText("live (older version)");
    await open(user);
    const dialog = await screen.findByRole("dialog", { name: "Custom domain" });
    await waitFor(() => expect(dialog.querySelector("[data-custom-domain]")?.getAttribute("data-state")).toBe("idle"));
    expect(within(dialog).queryByText("Publish the app first — a custom domain attaches to a live app.")).toBeNull();
    expect(within(dialog).getByRole("textbox")).toBeTruthy();
    expect(service().requests.filter((r) => r.method === "GET" && r.path === "/api/backend/custom-domain").map((r) => r.query)).toEqual(["?clientId=p1"]);
  });
});

describe("the custom-domain panel's refusals", () => {
  it.each([
    [
      "en",
      "the product is not published",
      { status: 409, json: { error: "Publish the product first", code: "not_deployed" } },
      'You need to publish your product first. Take it live with "Publish", then try again.',
    ],
    ["en", "another product holds the domain", { status: 409, json: { error: "domain taken", code: "domain_taken" } }, "That domain is already in use. Try another one."],
    [
      "tr",
      "the product is not published",
      { status: 409, json: { error: "Publish the product first", code: "not_deployed" } },
      'Bunun için önce ürününü yayına almalısın. "Yayınla" ile canlıya al, sonra tekrar dene.',
    ],
    ["tr", "another product holds the domain", { status: 409, json: { error: "domain taken", code: "domain_taken" } }, "Bu alan adı zaten kullanımda. Başka birini dene."],
  ])("in %s, when %s, read as the error table words them", async (lang, _case, reply, text) => {
    await i18n.changeLanguage(lang);
    service().route("POST", "/api/backend/custom-domain", () => reply);
    const user = userEvent.setup();
    render(<WorkspaceScreen />);
    await user.click(await screen.findByRole("tab", { name: lang === "tr" ? "Büyüme" : "Grow" }));
    await user.click(await screen.findByRole("button", { name: lang === "tr" ? "Özel alan adı bağla" : "Connect custom domain" }));
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect(dialog.querySelector("[data-custom-domain]")?.getAttribute("data-state")).toBe("idle"));
    await user.type(within(dialog).getByRole("textbox"), "shop.example.com");
    await user.click(within(dialog).getByRole("button", { name: lang === "tr" ? "Bağla" : "Connect" }));
    await waitFor(() => expect(dialog.querySelector("[data-domain-error]")?.textContent).toBe(text));
  });
});
