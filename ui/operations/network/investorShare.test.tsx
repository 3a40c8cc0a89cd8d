import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

import { i18n } from "../../i18n";
import { useFakeService } from "../../pipeline/testing/fakeServiceHarness";
import { createShare, defaultShareTitle, grantStatus, ttlDaysOf } from "./investorShare";
import { InvestorSharePanel } from "./InvestorSharePanel";

// Real loopback requests on a shared machine: generous waits, so that a slow moment is not a failure.
vi.setConfig({ testTimeout: 60_000 });
configure({ asyncUtilTimeout: 15_000 });

const { service } = useFakeService();

interface StoredGrant {
  id: string;
  slug: string;
  investor_email: string | null;
  scope: string;
  expires_at: string | null;
  revoked_at: string | null;
  view_count: number;
}
const grants = () => (service() as unknown as { network: { grants: StoredGrant[] } }).network.grants;
const calls = (method: string, pathname: string) => service().requests.filter((r) => r.method === method && r.path === pathname);
const sent = (n = 0) => JSON.parse(calls("POST", "/api/investor/grants")[n].body) as Record<string, unknown>;

const markdown = "# Founder Package\n\nCafés lose orders at busy tables.";
const errorText = "Couldn't create the share — could be a connection or load issue; try again.";
const day = 86_400_000;

let folder: string;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  folder = mkdtempSync(path.join(tmpdir(), "nirab-share-"));
});

afterEach(() => {
  vi.useRealTimers();
  rmSync(folder, { recursive: true, force: true });
});

function put(relative: string, text: string) {
  const file = path.join(folder, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

function open(projectDir: string | null = folder) {
  const user = userEvent.setup();
  render(<InvestorSharePanel markdown={markdown} defaultTitle="A café order board" projectDir={projectDir} lang="en" onClose={() => {}} />);
  return user;
}

const emailField = () => screen.getByLabelText("Investor email (optional)") as HTMLInputElement;
const codeBox = () => screen.getByRole("checkbox", { name: "Also share source code" }) as HTMLInputElement;
const createButton = () => screen.getByRole("button", { name: "Create share" });
const row = (slug: string) => [...document.querySelectorAll<HTMLElement>("[data-grant]")].find((line) => line.dataset.grant === slug) as HTMLElement;

describe("the share's rules", () => {
  it.each([
    ["revoked wins over a past expiry", { revoked_at: "2026-01-02T00:00:00Z", expires_at: "2020-01-01T00:00:00Z" }, "revoked"],
    ["revoked without an expiry", { revoked_at: "2026-01-02T00:00:00Z", expires_at: null }, "revoked"],
    ["an expiry in the past", { revoked_at: null, expires_at: "2026-05-31T23:59:59Z" }, "expired"],
    ["an expiry still to come", { revoked_at: null, expires_at: "2026-06-01T00:00:01Z" }, "active"],
    ["no expiry", { revoked_at: null, expires_at: null }, "active"],
    ["empty texts", { revoked_at: "", expires_at: "" }, "active"],
    ["an expiry that cannot be read", { revoked_at: null, expires_at: "soon" }, "active"],
  ])("%s", (_case, grant, status) => {
    expect(grantStatus(grant, Date.parse("2026-06-01T00:00:00Z"))).toBe(status);
  });

  it.each([
    ["7", 7],
    ["30", 30],
    ["90", 90],
    ["", undefined],
  ] as const)("validity %j sends %j days", (choice, days) => {
    expect(ttlDaysOf(choice)).toBe(days);
  });

  it("sends the package and its title through the redaction", async () => {
    const create = vi.fn(async () => ({ url: "u", slug: "s", emailed: false }));
    const collect = vi.fn();
    await createShare(
      {
        markdown: "## Stack\n\nDATABASE_URL=postgres://app:Pkg-pass-5521@db.example.com/shop\nSTRIPE_SECRET_KEY=sk_live_51PkgAbCdEfGhIjKl",
        title: "Kafe (admin password: title-pass-7730)",
        email: "",
        ttl: "30",
        withCode: false,
        projectDir: folder,
        lang: "en",
      },
      { collect, create },
    );
    expect(collect).not.toHaveBeenCalled();
    expect(create).toHaveBeenCalledWith(
      expect.objectContaining({
        markdown: "## Stack\n\nDATABASE_URL=postgres://app:[redacted]@db.example.com/shop\nSTRIPE_SECRET_KEY=[redacted]",
        title: "Kafe (admin password: [redacted]",
      }),
    );
  });

  it("titles the share with the idea's first 120 characters", () => {
    const idea = "x".repeat(119) + "yz";
    expect(defaultShareTitle(idea)).toBe("x".repeat(119) + "y");
    expect(defaultShareTitle(null)).toBe("");
  });
});

describe("creating a share", () => {
  it.each([
    ["30 days by default", null, 30],
    ["7 days", "7 days", 7],
    ["90 days", "90 days", 90],
    ["no expiry", "No expiry", undefined],
  ])("sends %s", async (_case, chip, days) => {
    const user = open();
    if (chip) await user.click(screen.getByRole("button", { name: chip }));
    expect(screen.getByRole("button", { name: chip ?? "30 days" }).getAttribute("aria-pressed")).toBe("true");
    await user.click(createButton());
    await screen.findByText("Send this link to your investor:");
    const body = sent();
    expect(body.ttlDays).toBe(days);
    expect("ttlDays" in body).toBe(days !== undefined);
    expect(body).toMatchObject({ markdown, title: "A café order board", scope: "dd", lang: "en" });
    expect("code" in body).toBe(false);
    expect("investorEmail" in body).toBe(false);
  });

  it("shares the document and a redacted code snapshot with the typed address, then shows and copies the link", async () => {
    put("src/App.tsx", 'export const settings = { "storePassword": "table four secret" };\n');
    put(".env", "SUPABASE_SERVICE_KEY=live-service-key\n");
    put("nirab-signing/upload.keystore", "keystore bytes\n");
    const user = open();
    expect(codeBox().checked).toBe(false);
    await user.type(emailField(), "  ayse@fund.example  ");
    await user.click(codeBox());
    await user.click(createButton());
    const url = await screen.findByText(/\/i\/share-\d+$/);
    expect(screen.getByText("Email sent ✓")).toBeTruthy();
    expect(await navigator.clipboard.readText()).toBe(url.textContent);
    expect(screen.getByRole("button", { name: "Copied ✓" })).toBeTruthy();
    expect(emailField().value).toBe("");

    const body = sent();
    expect(body).toMatchObject({ investorEmail: "ayse@fund.example", scope: "dd_code", ttlDays: 30 });
    expect(body.code).toEqual({
      files: [{ path: "src/App.tsx", content: 'export const settings = { "storePassword": "[redacted]" };\n' }],
      fileCount: 1,
      truncated: false,
    });

    // The list follows the creation.
    await waitFor(() => expect(row(grants()[0].slug)).toBeTruthy());
    expect(within(row(grants()[0].slug)).getByText("ayse@fund.example")).toBeTruthy();
    expect(within(row(grants()[0].slug)).getByText("+code")).toBeTruthy();
    expect(calls("GET", "/api/investor/grants").length).toBeGreaterThanOrEqual(2);
  });

  // Copied out of the signing files by an agent: bare texts that no redaction takes for secrets.
  it("sends nothing when a file of the snapshot holds the upload key's passwords, and says which", async () => {
    const password = "q7Vd+2mJx0Lr9Tz/Kc4bWn1Ye8Hs3UfA";
    put("nirab-signing/keystore.json", JSON.stringify({ storePassword: password, keyPassword: password, keyAlias: "upload" }));
    put("src/keys.ts", `export const pair = [${JSON.stringify(password)}];\n`);
    const user = open();
    await user.type(emailField(), "can@fund.example");
    await user.click(codeBox());
    await user.click(createButton());
    expect((await screen.findByRole("alert")).textContent).toBe(
      "The file “src/keys.ts” holds your app signing key’s passwords and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the passwords from your product’s code, then try again.",
    );
    expect(calls("POST", "/api/investor/grants")).toEqual([]);
    expect(emailField().value).toBe("can@fund.example");
  });

  it("offers no code without a product folder and shares the document alone", async () => {
    const user = open(null);
    expect(codeBox().disabled).toBe(true);
    expect(screen.getByText("Code sharing isn't available for this project.")).toBeTruthy();
    await user.click(createButton());
    await screen.findByText("Send this link to your investor:");
    expect(sent().scope).toBe("dd");
    expect(screen.queryByText("Email sent ✓")).toBeNull();
  });

  it.each([
    ["the service refuses it", { status: 500, json: { error: "boom" } }],
    ["the reply has no link", { status: 200, json: { slug: "share-x" } }],
  ])("shows the error and keeps the typed address when %s", async (_case, reply) => {
    service().route("POST", "/api/investor/grants", () => reply);
    const user = open();
    await user.type(emailField(), "can@fund.example");
    await user.click(createButton());
    expect((await screen.findByRole("alert")).textContent).toBe(errorText);
    expect(emailField().value).toBe("can@fund.example");
    expect(screen.queryByText("Send this link to your investor:")).toBeNull();
    expect((createButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it("sends one request however often the button is pressed while it runs, and clears the last error", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    service().route("POST", "/api/investor/grants", async () => {
      await held;
      return { status: 503, json: {} };
    });
    const user = open();
    await user.click(createButton());
    const busy = await screen.findByRole("button", { name: "Creating…" });
    expect((busy as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(busy);
    release();
    await screen.findByRole("alert");
    expect(calls("POST", "/api/investor/grants")).toHaveLength(1);

    service().reset();
    await user.click(createButton());
    await screen.findByText("Send this link to your investor:");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows Copied ✓ for 1.8 seconds after the copy button", async () => {
    const user = open();
    await user.click(createButton());
    await screen.findByText("Send this link to your investor:");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(screen.getByRole("button", { name: "Copied ✓" }));
    await act(async () => {});
    await act(async () => vi.advanceTimersByTime(1799));
    expect(screen.getByRole("button", { name: "Copied ✓" })).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.getByRole("button", { name: "Copy link" })).toBeTruthy();
  });
});

describe("the list of shares", () => {
  const stored = (slug: string, fields: Partial<StoredGrant>): StoredGrant => ({
    id: `id-${slug}`,
    slug,
    investor_email: null,
    scope: "dd",
    expires_at: null,
    revoked_at: null,
    view_count: 0,
    ...fields,
  });

  it("says so when there are none", async () => {
    open();
    expect(await screen.findByText("No shares yet.")).toBeTruthy();
  });

  it("shows a list that cannot be loaded as empty", async () => {
    service().route("GET", "/api/investor/grants", () => ({ status: 500, json: {} }));
    open();
    expect(await screen.findByText("No shares yet.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows each share's address, code tag, status and views, with revoke unless revoked", async () => {
    grants().push(
      stored("active", { investor_email: "ayse@fund.example", scope: "dd_code", expires_at: new Date(Date.now() + 7 * day).toISOString(), view_count: 3 }),
      stored("expired", { expires_at: new Date(Date.now() - day).toISOString(), view_count: 1 }),
      stored("revoked", { investor_email: "can@fund.example", revoked_at: new Date().toISOString(), expires_at: new Date(Date.now() - day).toISOString() }),
      stored("popular", { view_count: 12840 }),
    );
    open();
    await waitFor(() => expect(row("revoked")).toBeTruthy());
    const shown = (slug: string) => {
      const line = row(slug);
      return {
        to: line.querySelector("[data-grant-to]")?.textContent,
        code: !!line.querySelector("[data-grant-code]"),
        state: line.querySelector("[data-grant-state]")?.textContent,
        tone: line.querySelector("[data-grant-state]")?.className,
        revoke: within(line).queryByRole("button", { name: "Revoke" }) !== null,
        text: line.textContent,
      };
    };
    expect(shown("active")).toMatchObject({ to: "ayse@fund.example", code: true, state: "Active", tone: "text-positive", revoke: true });
    expect(shown("active").text).toContain("Active · 3 views");
    expect(shown("expired")).toMatchObject({ to: "Public link", code: false, state: "Expired", tone: "text-warn", revoke: true });
    expect(shown("expired").text).toContain("Expired · 1 views");
    // A count as the language writes numbers.
    expect(shown("popular").text).toContain("Active · 12,840 views");
    expect(shown("revoked")).toMatchObject({ to: "can@fund.example", code: false, state: "Revoked", tone: "text-text-muted", revoke: false });
  });

  it("revokes a share at the service and lists it as revoked", async () => {
    grants().push(stored("cafe-1", { expires_at: new Date(Date.now() - day).toISOString() }));
    const user = open();
    await waitFor(() => expect(row("cafe-1")).toBeTruthy());
    await user.click(within(row("cafe-1")).getByRole("button", { name: "Revoke" }));
    await waitFor(() => expect(row("cafe-1").dataset.grantStatus).toBe("revoked"));
    const revoked = calls("DELETE", "/api/investor/grants");
    expect(revoked).toHaveLength(1);
    expect(new URLSearchParams(revoked[0].query).get("slug")).toBe("cafe-1");
    expect(within(row("cafe-1")).queryByRole("button", { name: "Revoke" })).toBeNull();
  });

  it("ignores a failed revocation and keeps showing the share", async () => {
    grants().push(stored("cafe 2&x", { investor_email: "ayse@fund.example" }));
    service().route("DELETE", "/api/investor/grants", () => ({ status: 500, json: {} }));
    const user = open();
    await waitFor(() => expect(row("cafe 2&x")).toBeTruthy());
    await user.click(within(row("cafe 2&x")).getByRole("button", { name: "Revoke" }));
    await waitFor(() => expect(calls("GET", "/api/investor/grants").length).toBe(2));
    expect(new URLSearchParams(calls("DELETE", "/api/investor/grants")[0].query).get("slug")).toBe("cafe 2&x");
    expect(row("cafe 2&x").dataset.grantStatus).toBe("active");
    expect(within(row("cafe 2&x")).getByRole("button", { name: "Revoke" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
