import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { useAuthStore } from "../../account/authStore";
import { i18n } from "../../i18n";
import { useUiStore } from "../../shell/kit";
import { useFakeService } from "../../pipeline/testing/fakeServiceHarness";
import { fakeNetworkOf } from "./testing/fakeNetwork";
import { DiscoverNavButton } from "./DiscoverNavButton";
import { DiscoverPanel, filterDirectory } from "./DiscoverPanel";
import { ProfilePanel } from "./ProfilePanel";
import { TalentPanel } from "./TalentPanel";

// Real loopback requests on a shared machine: generous waits, so that a slow moment is not a failure.
vi.setConfig({ testTimeout: 60_000 });
configure({ asyncUtilTimeout: 15_000 });

const { service } = useFakeService();

const network = () => fakeNetworkOf(service());
const calls = (method: string, path: string) => service().requests.filter((r) => r.method === method && r.path === path);

const entry = (slug: string, pitch: string, summary: string, ready = false) => ({ slug, pitch, summary, ready, live: false, gates_passed: 3, gates_total: 6, view_count: 2 });
const expert = { id: "t1", display_name: "Ayşe Kaya", headline: "Payments lead", domains: ["payments"], vetted_note: "Ran checkout at a bank", bio: "Ten years of card payments." };
const gates = { built: true, test: true, review: true, backend: true, live: false, packaged: false };

beforeEach(async () => {
  await i18n.changeLanguage("en");
  useUiStore.setState({ discoverOpen: false });
});

describe("filterDirectory", () => {
  const entries = [entry("a", "Cafe ORDERS", "Tables order"), entry("b", "Gym plans", "Weekly CAFE menu", true), entry("c", "Books", "Swap")];
  it.each([
    ["nothing typed", "", false, ["a", "b", "c"]],
    ["the pitch, any case", "  cafe ", false, ["a", "b"]],
    ["the summary too", "weekly", false, ["b"]],
    ["ready ones only", "", true, ["b"]],
    ["search and ready together", "orders", true, []],
  ])("%s", (_case, search, onlyReady, slugs) => {
    expect(filterDirectory(entries, search, onlyReady).map((e) => e.slug)).toEqual(slugs);
  });
});

describe("the discover button and panel", () => {
  it("shows the button only with a token and the network on", () => {
    useAuthStore.setState({ ecosystem: true, nirabToken: null });
    const { rerender } = render(<DiscoverNavButton />);
    expect(screen.queryByRole("button", { name: /Discover/ })).toBeNull();
    useAuthStore.setState({ nirabToken: "nrb_test_9a8b7c6d" });
    rerender(<DiscoverNavButton />);
    expect(screen.getByRole("button", { name: /Discover/ })).toBeTruthy();
  });

  it("loads the directory once however often the tabs switch, and filters it", async () => {
    network().directory.push(entry("cafe", "Cafe orders", "Guests order from the table"), entry("gym", "Gym plans", "Weekly plans", true));
    network().experts.push(expert);
    const user = userEvent.setup();
    render(<DiscoverPanel />);
    await screen.findByText("Cafe orders");
    await user.click(screen.getByRole("tab", { name: "Experts" }));
    await screen.findByText("Ayşe Kaya");
    await user.click(screen.getByRole("tab", { name: "Builders" }));
    await user.click(screen.getByRole("tab", { name: "Experts" }));
    await user.click(screen.getByRole("tab", { name: "Builders" }));
    expect(calls("GET", "/api/discover")).toHaveLength(1);
    expect(calls("GET", "/api/talent/browse")).toHaveLength(1);
    await user.type(screen.getByRole("searchbox"), "WEEKLY");
    expect(screen.queryByText("Cafe orders")).toBeNull();
    expect(screen.getByText("Gym plans")).toBeTruthy();
    await user.clear(screen.getByRole("searchbox"));
    await user.type(screen.getByRole("searchbox"), "nothing like it");
    expect(screen.getByText("No matching builders yet.")).toBeTruthy();
  });

  it.each([
    { lang: "en", views: "12,840 views" },
    { lang: "tr", views: "12.840 görüntülenme" },
  ])("writes a product's views as $lang writes numbers", async ({ lang, views }) => {
    await i18n.changeLanguage(lang);
    network().directory.push({ ...entry("cafe", "Cafe orders", "Guests order from the table"), view_count: 12840 });
    render(<DiscoverPanel />);
    expect(await screen.findByText(views)).toBeTruthy();
  });

  it("says so when the directory cannot be loaded", async () => {
    service().route("GET", "/api/discover", () => ({ status: 500, json: {} }));
    render(<DiscoverPanel />);
    expect(await screen.findByText("Couldn't load the directory — check your connection and try again.")).toBeTruthy();
  });
});

describe("the find-an-expert dialog", () => {
  it.each([
    ["a daily limit", { status: 429, json: { code: "daily_limit" } }, "Daily connection limit reached — try again tomorrow."],
    ["another 429", { status: 429, json: {} }, "Too many requests — slow down and try again."],
    ["a server failure", { status: 502, json: {} }, "Couldn't send the request — check your connection and try again."],
  ])("shows %s when connecting fails", async (_case, failure, text) => {
    network().experts.push(expert);
    network().connectFailure = failure;
    const user = userEvent.setup();
    render(<TalentPanel projectId="p-1" onClose={() => {}} />);
    await user.click(screen.getByRole("button", { name: "Payments & fintech" }));
    await user.click(await screen.findByRole("button", { name: "Connect" }));
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(screen.getByRole("button", { name: "Connect" })).toBeTruthy();
  });

  it("shows the contact once approved, and pending otherwise", async () => {
    network().experts.push(expert, { ...expert, id: "t2", display_name: "Can Demir" });
    const user = userEvent.setup();
    render(<TalentPanel projectId="p-1" onClose={() => {}} />);
    await user.click(screen.getByRole("button", { name: "Payments & fintech" }));
    const first = await screen.findByText("Ayşe Kaya");
    network().approveNext = true;
    await user.click(within(first.closest("li")!).getByRole("button", { name: "Connect" }));
    expect(await screen.findByText("Contact: t1@experts.test")).toBeTruthy();
    const second = screen.getByText("Can Demir").closest("li")!;
    await user.click(within(second).getByRole("button", { name: "Connect" }));
    expect(await within(second).findByText("Request sent — Nirab will introduce you")).toBeTruthy();
    expect(JSON.parse(calls("POST", "/api/talent/connect")[1].body)).toEqual({ talentId: "t2", projectClientId: "p-1" });
  });

  it("speaks to the founder with sen in Turkish while a request is pending", async () => {
    await i18n.changeLanguage("tr");
    network().experts.push(expert);
    const user = userEvent.setup();
    render(<TalentPanel projectId="p-1" onClose={() => {}} />);
    await user.click(screen.getByRole("button", { name: "Ödeme ve finans teknolojisi" }));
    const card = (await screen.findByText("Ayşe Kaya")).closest("li")!;
    await user.click(within(card).getByRole("button", { name: "Bağlan" }));
    expect(await within(card).findByText("İstek gönderildi — Nirab seni uzmanla tanıştıracak")).toBeTruthy();
  });

  it("shows the rate-limit text when the search is refused with 429", async () => {
    service().route("GET", "/api/talent/match", () => ({ status: 429, json: {} }));
    const user = userEvent.setup();
    render(<TalentPanel projectId="p-1" onClose={() => {}} />);
    await user.click(screen.getByRole("button", { name: "Security" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Too many requests — slow down and try again.");
  });
});

describe("the profile dialog", () => {
  it("starts a draft from the idea, publishes, and unpublishes", async () => {
    const user = userEvent.setup();
    render(<ProfilePanel projectId="p-7" defaultPitch={"A".repeat(300)} gates={gates} lang="en" onClose={() => {}} />);
    const pitch = await screen.findByLabelText<HTMLInputElement>("One-line pitch");
    expect(pitch.value).toBe("A".repeat(280));
    expect(screen.getByText(/Draft — not published yet/)).toBeTruthy();
    expect(screen.getByText(/4\/6 gates passed/)).toBeTruthy();
    await user.clear(pitch);
    await user.type(pitch, "Cafe orders from the table");
    await user.type(screen.getByLabelText("Short summary"), "Guests order, the café sees it.");
    await user.click(screen.getByRole("button", { name: "Publish" }));
    expect(await screen.findByText("Published — public")).toBeTruthy();
    const stored = network().profiles.get("p-7");
    expect(stored).toMatchObject({ pitch: "Cafe orders from the table", summary: "Guests order, the café sees it.", gates });
    expect(screen.getByText(`${service().url}/p/${stored?.slug}`)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Update" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Unpublish" }));
    expect(await screen.findByText("Draft — not published yet")).toBeTruthy();
    expect(network().profiles.has("p-7")).toBe(false);
    expect(pitch.value).toBe("Cafe orders from the table");
  });

  it("keeps the typed text and shows the one error when publishing fails", async () => {
    service().route("POST", "/api/profile", () => ({ status: 503, json: { error: "down" } }));
    const user = userEvent.setup();
    render(<ProfilePanel projectId="p-8" defaultPitch="Idea" gates={gates} lang="en" onClose={() => {}} />);
    const summary = await screen.findByLabelText<HTMLTextAreaElement>("Short summary");
    await user.type(summary, "Still here");
    await user.click(screen.getByRole("button", { name: "Publish" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Couldn't publish the profile — could be a connection or load issue; try again.");
    expect(summary.value).toBe("Still here");
    await waitFor(() => expect(screen.getByRole("button", { name: "Publish" }).hasAttribute("disabled")).toBe(false));
  });
});
