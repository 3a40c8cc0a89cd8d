import { describe, expect, it } from "vitest";

import { useAuthStore } from "../../account/authStore";
import { useFakeService } from "../../pipeline/testing/fakeServiceHarness";
import { fakeNetworkOf } from "./testing/fakeNetwork";
import {
  browseTalent,
  createInvestorGrant,
  listInvestorGrants,
  revokeInvestorGrant,
  connectTalent,
  deleteProfile,
  fetchDiscover,
  fetchProfile,
  isRateLimited,
  listTalentConnections,
  matchTalent,
  publicPageUrl,
  saveProfile,
} from "./networkService";

const { service } = useFakeService();

const network = () => fakeNetworkOf(service());

const gates = { built: true, test: true, review: true, backend: false, live: true, packaged: false };
const expert = { id: "t1", display_name: "Ayşe Kaya", headline: "Payments lead", domains: ["payments", "legal"], vetted_note: "Ran checkout at a bank", bio: "" };

describe("the investor share calls", () => {
  const snapshot = { files: [{ path: "src/App.tsx", content: "export {};" }], fileCount: 1, truncated: false };

  it("creates a share with the code, lists it and revokes it", async () => {
    const made = await createInvestorGrant({ markdown: "# Dossier", title: "Cafe", investorEmail: "vc@fund.test", scope: "dd_code", ttlDays: 7, code: snapshot, lang: "en" });
    expect(made).toEqual({ url: `${service().url}/i/${made.slug}`, slug: made.slug, emailed: true });
    const sent = JSON.parse(service().requests.find((r) => r.method === "POST" && r.path === "/api/investor/grants")?.body ?? "{}");
    expect(sent).toEqual({ markdown: "# Dossier", title: "Cafe", investorEmail: "vc@fund.test", scope: "dd_code", ttlDays: 7, code: snapshot, lang: "en" });
    const [listed] = await listInvestorGrants();
    expect(listed).toMatchObject({ slug: made.slug, investor_email: "vc@fund.test", scope: "dd_code", revoked_at: null, view_count: 0 });
    await revokeInvestorGrant(made.slug);
    expect((await listInvestorGrants())[0].revoked_at).not.toBeNull();
  });

  it("leaves out what is not given and sends the default scope", async () => {
    await createInvestorGrant({ markdown: "# Dossier", title: "Cafe", investorEmail: "" });
    const sent = JSON.parse(service().requests.find((r) => r.method === "POST")?.body ?? "{}");
    expect(sent).toEqual({ markdown: "# Dossier", title: "Cafe", scope: "dd" });
  });

  it.each([
    ["a reply without a link", () => createInvestorGrant({ markdown: "x", title: "t" }), "POST", { status: 200, json: { slug: "s" } }, "no-url"],
    ["a refused share", () => createInvestorGrant({ markdown: "x", title: "t" }), "POST", { status: 402, json: {} }, "grant-402"],
    ["a refused list", () => listInvestorGrants(), "GET", { status: 500, json: {} }, "grant-list-500"],
    ["a refused revocation", () => revokeInvestorGrant("s"), "DELETE", { status: 403, json: {} }, "grant-revoke-403"],
  ])("fails on %s", async (_case, run, method, reply, message) => {
    service().route(method, "/api/investor/grants", () => reply);
    await expect(run()).rejects.toThrow(message);
  });
});

describe("the public profile calls", () => {
  it("publishes, reads back and deletes a profile", async () => {
    const saved = await saveProfile({ projectClientId: "p-1", pitch: "Cafe orders", summary: "Tables order.", gates, lang: "en" });
    expect(saved.slug).not.toBe("");
    expect(saved.url).toBe(`${service().url}/p/${saved.slug}`);
    const sent = service().requests.find((r) => r.method === "POST" && r.path === "/api/profile");
    expect(sent?.headers["content-type"]).toBe("application/json");
    expect(JSON.parse(sent?.body ?? "{}")).toEqual({ projectClientId: "p-1", pitch: "Cafe orders", summary: "Tables order.", gates, lang: "en" });
    expect(await fetchProfile("p-1")).toMatchObject({ pitch: "Cafe orders", summary: "Tables order.", slug: saved.slug });
    await deleteProfile(saved.slug);
    await expect(fetchProfile("p-1")).rejects.toThrow("profile-get-404");
  });

  it.each([
    ["a reply without a slug", { status: 200, json: { url: "https://x.test/p/a" } }, "no-url"],
    ["a refusal", { status: 500, json: { error: "boom" } }, "profile-500"],
  ])("fails a save on %s", async (_case, reply, message) => {
    service().route("POST", "/api/profile", () => reply);
    await expect(saveProfile({ projectClientId: "p-1", pitch: "x", summary: "", gates })).rejects.toThrow(message);
  });

  it("fails a delete with its prefix and sends the slug URL-encoded", async () => {
    await expect(deleteProfile("a b&c")).rejects.toThrow("profile-revoke-404");
    expect(service().requests.find((r) => r.method === "DELETE")?.query).toBe("?slug=a+b%26c");
  });
});

describe("the expert and directory calls", () => {
  it("browses by domain, matches for a product and lists its connections", async () => {
    network().experts.push(expert, { ...expert, id: "t2", domains: ["growth"] });
    expect((await browseTalent()).map((e) => e.id)).toEqual(["t1", "t2"]);
    expect((await browseTalent("growth")).map((e) => e.id)).toEqual(["t2"]);
    expect((await matchTalent("legal", "p-9")).map((e) => e.id)).toEqual(["t1"]);
    expect(service().requests.find((r) => r.path === "/api/talent/match")?.query).toBe("?domain=legal&projectClientId=p-9");
    expect(await connectTalent("t1", "p-9")).toBe("pending");
    expect(await listTalentConnections("p-9")).toEqual([{ talent_id: "t1", status: "pending", display_name: "Ayşe Kaya", contact_email: null }]);
  });

  it.each([
    ["a daily limit", { status: 429, json: { code: "daily_limit" } }, "talent-connect-daily", false],
    ["a 429 of another kind", { status: 429, json: { error: "slow" } }, "talent-connect-429", true],
    ["another status", { status: 503, json: {} }, "talent-connect-503", false],
  ])("fails a connection on %s", async (_case, reply, message, limited) => {
    network().experts.push(expert);
    network().connectFailure = reply;
    const failure = await connectTalent("t1", "p-9").catch((error: unknown) => error);
    expect((failure as Error).message).toBe(message);
    expect(isRateLimited(failure)).toBe(limited);
  });

  it("reads a missing status as pending and a missing list as empty", async () => {
    service().route("POST", "/api/talent/connect", () => ({ json: {} }));
    service().route("GET", "/api/discover", () => ({ json: {} }));
    expect(await connectTalent("t1", "p-9")).toBe("pending");
    expect(await fetchDiscover()).toEqual([]);
    expect(service().requests.find((r) => r.path === "/api/discover")?.query).toBe("?limit=200");
  });

  it.each([
    ["browse", () => browseTalent(), "talent-browse-500"],
    ["match", () => matchTalent("data", "p"), "talent-match-500"],
    ["connections", () => listTalentConnections("p"), "talent-connections-500"],
    ["discover", () => fetchDiscover(), "discover-500"],
  ])("prefixes a failed %s with its area", async (_case, run, message) => {
    for (const path of ["/api/talent/browse", "/api/talent/match", "/api/talent/connect", "/api/discover"])
      service().route("GET", path, () => ({ status: 500, json: {} }));
    await expect(run()).rejects.toThrow(message);
  });

  it("sends nothing without a service token", async () => {
    useAuthStore.setState({ nirabToken: null });
    await expect(fetchDiscover()).rejects.toThrow("nirab-auth-required");
    await expect(saveProfile({ projectClientId: "p", pitch: "x", summary: "", gates })).rejects.toThrow("nirab-auth-required");
    expect(service().requests).toEqual([]);
  });

  it("builds a public page address off the service", () => {
    expect(publicPageUrl("cafe-orders")).toBe(`${service().url}/p/cafe-orders`);
  });
});
