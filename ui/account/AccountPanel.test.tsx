import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { i18n } from "../i18n";
import { useUiStore } from "../shell/kit/uiStore";
import { usePreferencesStore } from "../shell/preferences/store";
import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { AccountPanel } from "./AccountPanel";
import { initialAuthState, useAuthStore, type AuthState } from "./authStore";
import { saveNirabToken, useSignInStore } from "./signIn";
import { installFakeFetch, reply, type FetchCall } from "./testing/fakeFetch";

let bridge: FakeBridge;
let net: ReturnType<typeof installFakeFetch>;
let balance: () => Response | Error | undefined;
let adopt: () => Response | Error | undefined;

function routes(call: FetchCall) {
  if (call.url.endsWith("/api/config")) return reply(200, { managedAi: useAuthStore.getState().managedAi });
  if (call.url.endsWith("/api/account/balance")) return balance();
  if (call.url.endsWith("/api/projects/adopt")) return adopt();
  if (call.url.endsWith("/api/account/revoke")) return reply(204);
  return reply(404);
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  balance = () => reply(200, { balanceMicros: 42_500_000 });
  adopt = () => reply(200, { projects: [] });
  net = installFakeFetch(routes);
  bridge = installFakeBridge({ config: { serviceBaseUrl: "https://svc.example" } })
    .handle("shell.open", null)
    .handle("nirab_token_set", null)
    .handle("nirab_token_clear", null)
    .handle("anthropic_key_set", null)
    .handle("anthropic_key_clear", null);
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true });
  useUiStore.setState({ accountOpen: false, supportOpen: false });
  useSignInStore.setState({ saveFailed: false, waitingUrl: null, openFailed: false });
  usePreferencesStore.setState({ telemetryConsent: false });
});
afterEach(() => {
  vi.unstubAllGlobals();
  // The document of these tests has no scrollIntoView of its own; a test may lend it one.
  delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
});

function signedIn(patch: Partial<AuthState> = {}) {
  useAuthStore.setState({ nirabToken: "tok-1", mode: "nirab", managedAi: true, ...patch });
}

const toggle = () => document.querySelector<HTMLButtonElement>("[data-account-toggle]")!;
const callsTo = (path: string) => net.calls.filter((call) => call.url.endsWith(path));

async function openPanel(user: ReturnType<typeof userEvent.setup>) {
  await user.click(toggle());
  await act(() => bridge.settle());
}

describe("the account toggle", () => {
  it.each([
    ["the balance in its colour with an account on managed AI", { nirabToken: "tok-1", mode: "nirab", managedAi: true }, "$42.50", "text-warn"],
    ["the balance with both a key and an account", { nirabToken: "tok-1", anthropicKey: "sk-ant-1", mode: "byok", managedAi: true }, "$42.50", "text-warn"],
    ["'Key connected' with an own key and no account", { anthropicKey: "sk-ant-1", mode: "byok" }, "Key connected", null],
    ["'Key connected' when the service offers no managed AI", { nirabToken: "tok-1", anthropicKey: "sk-ant-1", mode: "byok", managedAi: false }, "Key connected", null],
    ["'Account' with nothing connected", {}, "Account", null],
  ] as const)("shows %s", async (_, patch, label, colour) => {
    useAuthStore.setState(patch);
    render(<AccountPanel />);
    await waitFor(() => expect(toggle().textContent).toBe(label));
    if (colour) expect(toggle().querySelector(`.${colour}`)).not.toBeNull();
  });

  // The pill is the balance in its colour, with no words of its own in either language.
  it.each([
    ["en", 14_500_000, "$14.50", "text-warn"],
    ["en", 9_999_999, "$10.00", "text-danger"],
    ["en", 50_000_000, "$50.00", "text-positive"],
    ["tr", 14_500_000, "14,50\u00a0$", "text-warn"],
    ["tr", 9_999_999, "10,00\u00a0$", "text-danger"],
  ] as const)("in %s shows a balance of %i micro-dollars as %s alone, in %s", async (lang, micros, label, colour) => {
    await i18n.changeLanguage(lang);
    balance = () => reply(200, { balanceMicros: micros });
    signedIn();
    render(<AccountPanel />);
    await waitFor(() => expect(toggle().textContent).toBe(label));
    expect(toggle().querySelector("span")?.className).toBe(colour);
    expect(toggle().hasAttribute("title")).toBe(false);
  });

  it("shows 'Account' while the balance cannot be read", async () => {
    balance = () => reply(500);
    signedIn();
    render(<AccountPanel />);
    await act(() => bridge.settle());
    expect(toggle().textContent).toBe("Account");
  });
});

describe("the open panel", () => {
  it("with key and account on managed AI shows the key block with its hint and the balance row", async () => {
    const user = userEvent.setup();
    signedIn({ anthropicKey: "sk-ant-1", mode: "byok" });
    render(<AccountPanel />);
    await openPanel(user);
    expect(screen.getByText("Remove key")).toBeTruthy();
    expect(screen.getByText(/AI switches to running on your Nirab account credits/)).toBeTruthy();
    await waitFor(() => expect(document.querySelector("[data-account-balance]")?.textContent).toBe("$42.50"));
    expect(callsTo("/api/config")).toHaveLength(1); // asked again on opening
  });

  it("offers a retry where the balance could not be read, and reloads on it", async () => {
    const user = userEvent.setup();
    balance = () => reply(503);
    signedIn();
    render(<AccountPanel />);
    await openPanel(user);
    const retry = await screen.findByText("Retry");
    balance = () => reply(200, { balanceMicros: 60_000_000 });
    await user.click(retry);
    await waitFor(() => expect(document.querySelector("[data-account-balance]")?.textContent).toBe("$60.00"));
    expect(document.querySelector("[data-account-balance]")!.className).toContain("text-positive");
  });

  it("keeps the panel open for a click outside while a key is being typed", async () => {
    const user = userEvent.setup();
    render(
      <>
        <p data-testid="outside">outside</p>
        <AccountPanel />
      </>,
    );
    await openPanel(user);
    await user.type(screen.getByLabelText("Connect with your own Anthropic key"), "sk-ant-typed");
    await user.click(screen.getByTestId("outside"));
    expect(useUiStore.getState().accountOpen).toBe(true);

    await user.click(within(document.querySelector<HTMLElement>("[data-key-panel]")!).getByText("Connect"));
    await waitFor(() => expect(useAuthStore.getState().anthropicKey).toBe("sk-ant-typed"));
    await user.click(screen.getByTestId("outside"));
    expect(useUiStore.getState().accountOpen).toBe(false);
  });

  it("stores the key once for two quick Enters", async () => {
    const user = userEvent.setup();
    let finish: () => void = () => {};
    bridge.handle("anthropic_key_set", () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    render(<AccountPanel />);
    await openPanel(user);
    await user.type(screen.getByLabelText("Connect with your own Anthropic key"), "  sk-ant-twice {Enter}{Enter}");
    await act(() => bridge.settle());
    finish();
    await waitFor(() => expect(useAuthStore.getState().anthropicKey).toBe("sk-ant-twice"));
    expect(bridge.callsOf("anthropic_key_set").map((call) => call.args)).toEqual([{ key: "sk-ant-twice" }]);
  });

  it("refuses a text that is not a key before storing anything, and keeps it after a failed write", async () => {
    const user = userEvent.setup();
    render(<AccountPanel />);
    await openPanel(user);
    const field = screen.getByLabelText<HTMLInputElement>("Connect with your own Anthropic key");
    await user.type(field, "sk-proj-123{Enter}");
    expect(screen.getByRole("alert").textContent).toMatch(/should start with sk-ant-/);
    expect(bridge.callsOf("anthropic_key_set")).toHaveLength(0);

    bridge.fail("anthropic_key_set", "Read-only file system (os error 30)");
    await user.clear(field);
    expect(screen.queryByRole("alert")).toBeNull();
    await user.type(field, "sk-ant-123{Enter}");
    expect((await screen.findByRole("alert")).textContent).toMatch(/Couldn't save the key/);
    expect(field.value).toBe("sk-ant-123");
  });

  it("shows the founder that a pasted token could not be stored", async () => {
    const user = userEvent.setup();
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("nirab_token_set", "Permission denied (os error 13)");
    render(<AccountPanel />);
    await openPanel(user);
    await user.click(screen.getByText("Advanced: paste a token"));
    const field = screen.getByPlaceholderText<HTMLInputElement>("Paste your Nirab token");
    await user.type(field, "  tok-pasted  {Enter}");
    expect(field.value).toBe("");
    expect((await screen.findByRole("alert")).textContent).toMatch(/Couldn't save the account connection/);
    expect(bridge.callsOf("nirab_token_set").map((call) => call.args)).toEqual([{ token: "tok-pasted" }]);
    expect(document.querySelector("[data-account-signed-out]")).not.toBeNull();
  });

  it.each([
    ["the browser opened", false, "Browser didn't open? Copy this address into it:"],
    ["the browser could not be opened", true, "I couldn't open your browser. Copy this address into it:"],
  ])("waits for the browser sign-in with the address to copy when %s, and ends the wait on sign-in", async (_name, fails, hint) => {
    if (fails) bridge.fail("shell.open", "no opener");
    // The document has no layout here: what the panel asks of it is recorded.
    const scrolled = vi.fn();
    Object.defineProperty(Element.prototype, "scrollIntoView", { configurable: true, writable: true, value: scrolled });
    const user = userEvent.setup();
    useSignInStore.setState({ waitingUrl: null, openFailed: false });
    render(<AccountPanel />);
    await openPanel(user);
    expect(scrolled).not.toHaveBeenCalled();
    await user.click(screen.getByText("Connect with browser"));
    await act(() => bridge.settle());
    const waiting = document.querySelector<HTMLElement>("[data-account-signin-waiting]")!;
    // What the press made is brought into view within the panel, however far down it lies.
    expect(scrolled.mock.contexts.at(-1)).toBe(waiting);
    expect(scrolled).toHaveBeenLastCalledWith({ block: "nearest" });
    expect(within(waiting).getByText("Waiting for you to sign in in your browser…")).toBeTruthy();
    expect(within(waiting).getByText(hint)).toBeTruthy();
    expect(waiting.querySelector("[data-signin-link]")!.textContent).toMatch(/^https:\/\/svc\.example\/account\?desktop=[0-9a-f-]{36}$/);
    expect(screen.queryByText("Sign in in your browser; the connection completes automatically.")).toBeNull();
    await act(() => saveNirabToken("tok-from-browser"));
    await waitFor(() => expect(document.querySelector("[data-account-signin-waiting]")).toBeNull());
    expect(useSignInStore.getState()).toMatchObject({ waitingUrl: null, openFailed: false });
  });

  it("signs in with a pasted token into the signed-in view", async () => {
    const user = userEvent.setup();
    useAuthStore.setState({ managedAi: true });
    render(<AccountPanel />);
    await openPanel(user);
    await user.click(screen.getByText("Advanced: paste a token"));
    const connect = screen.getAllByText("Connect").find((node) => node.closest("[data-account-signed-out]"))!;
    expect((connect as HTMLButtonElement).disabled).toBe(true);
    await user.type(screen.getByPlaceholderText("Paste your Nirab token"), "tok-pasted");
    await user.click(connect);
    await waitFor(() => expect(document.querySelector("[data-account-signed-in]")).not.toBeNull());
    expect(useAuthStore.getState()).toMatchObject({ nirabToken: "tok-pasted", mode: "nirab" });
    await waitFor(() => expect(toggle().textContent).toBe("$42.50"));
  });

  it("disconnects: the balance goes at once and the service is told", async () => {
    const user = userEvent.setup();
    signedIn();
    render(<AccountPanel />);
    await openPanel(user);
    await waitFor(() => expect(toggle().textContent).toBe("$42.50"));
    await user.click(screen.getByText("Disconnect"));
    expect(toggle().textContent).toBe("Account");
    await waitFor(() => expect(document.querySelector("[data-account-signed-out]")).not.toBeNull());
    expect(callsTo("/api/account/revoke")).toHaveLength(1);
    expect(bridge.callsOf("nirab_token_clear")).toHaveLength(1);
  });

  it("opens the account page for credits and binds the telemetry consent", async () => {
    const user = userEvent.setup();
    signedIn();
    render(<AccountPanel />);
    await openPanel(user);
    await user.click(screen.getByText("Add credits"));
    expect(bridge.callsOf("shell.open").map((call) => call.args.url)).toEqual(["https://svc.example/account"]);
    await user.click(screen.getByLabelText(/Send a diagnostic signature/));
    expect(usePreferencesStore.getState().telemetryConsent).toBe(true);
  });

  it("says AI runs on the own key when the service offers no managed AI", async () => {
    const user = userEvent.setup();
    signedIn({ managedAi: false });
    render(<AccountPanel />);
    await openPanel(user);
    expect(screen.getByText("AI runs on your own Anthropic key.")).toBeTruthy();
    expect(callsTo("/api/account/balance")).toHaveLength(0);
  });

  // With neither an account nor an own key the runs use the agent's own login, when it has one,
  // which the sandbox of the product's code holds: the panel says so, in both languages, and only
  // then. A first-time founder's agent is signed in nowhere, and the runs use no login at all.
  const agentLoginNote = {
    en: "AI runs on the coding agent's own login. While it works on your product, that login is within reach of your product's code. A Nirab account or your own key is kept outside, where your product's code can't reach it.",
    tr: "Yapay zekâ kodlama asistanının kendi oturumuyla çalışıyor. Asistan ürününün üzerinde çalışırken bu oturum ürününün kodunun erişebileceği yerde olur. Nirab hesabı ya da kendi anahtarın ise dışarıda, ürününün kodunun erişemeyeceği yerde tutulur.",
  };
  it.each<[string, "en" | "tr", Partial<AuthState>, unknown, string | null]>([
    // case, language, credentials stored, the agent's login (answer or failure), the note
    ["the agent's own login", "en", {}, true, agentLoginNote.en],
    ["the agent's own login", "tr", {}, true, agentLoginNote.tr],
    ["an agent signed in nowhere", "en", {}, false, null],
    ["an agent signed in nowhere", "tr", {}, false, null],
    ["a host that cannot tell", "en", {}, new Error("unknown command agent_login_present"), null],
    ["an own key beside the agent's login", "en", { anthropicKey: "sk-ant-api03-x", mode: "byok" }, true, null],
    ["an account beside the agent's login", "en", { nirabToken: "tok-1", mode: "nirab", managedAi: true }, true, null],
  ])("with %s (%s) tells where the login lies", async (_case, lang, patch, login, note) => {
    await i18n.changeLanguage(lang);
    useAuthStore.setState(patch);
    if (login instanceof Error) bridge.fail("agent_login_present", login.message);
    else bridge.handle("agent_login_present", login);
    const user = userEvent.setup();
    render(<AccountPanel />);
    await openPanel(user);
    expect(document.querySelector("[data-account-agent-login]")?.textContent ?? null).toBe(note);
  });

  it("asks again at every opening: an agent signed in meanwhile shows the note, one signed out hides it", async () => {
    bridge.handle("agent_login_present", false);
    const user = userEvent.setup();
    render(<AccountPanel />);
    await openPanel(user);
    expect(document.querySelector("[data-account-agent-login]")).toBeNull();
    await user.click(toggle());
    bridge.handle("agent_login_present", true);
    await openPanel(user);
    expect(document.querySelector("[data-account-agent-login]")?.textContent).toBe(agentLoginNote.en);
    await user.click(toggle());
    bridge.handle("agent_login_present", false);
    await openPanel(user);
    expect(document.querySelector("[data-account-agent-login]")).toBeNull();
    expect(bridge.callsOf("agent_login_present")).toHaveLength(3);
  });

  it("closes itself and opens support without a message", async () => {
    const user = userEvent.setup();
    render(<AccountPanel />);
    await openPanel(user);
    await user.click(screen.getByText("Support & help"));
    expect(useUiStore.getState()).toMatchObject({ accountOpen: false, supportOpen: true, supportSeen: null, supportAnchor: "" });
  });
});

describe("the products on the account", () => {
  async function look() {
    const user = userEvent.setup();
    render(<AccountPanel />);
    await openPanel(user);
    await user.click(screen.getByText("Show my products"));
    await act(() => bridge.settle());
    return { user, section: document.querySelector<HTMLElement>("[data-account-adopt]")! };
  }

  it.each([
    ["signed out", false, () => reply(200, { projects: [] }), "Connect your Nirab account first — your products are saved to it."],
    ["a failing query", true, () => reply(500), "I couldn't check just now. Try again shortly; if it persists, write to Support."],
    ["an empty account", true, () => reply(200, { projects: [] }), "I couldn't find any saved products on this account."],
  ])("reports %s", async (_, withToken, answer, message) => {
    if (withToken) signedIn();
    adopt = answer;
    const { section } = await look();
    await waitFor(() => expect(within(section).getByRole("status").textContent).toBe(message));
  });

  it("lists them, links only web addresses, and adds nothing to the local list", async () => {
    signedIn();
    const idea = "Bir kahve dükkânı için sipariş ve sadakat uygulaması, masadan QR kodla sipariş 🍵 ve puan";
    adopt = () =>
      reply(200, {
        projects: [
          { id: "p-1", idea, deployUrl: "https://kahve.nirab.app", liveSlug: "kahve" },
          { id: "0123456789abcdef", idea: "", deployUrl: "https://x.nirab.app" },
          { id: "p-3", idea: "Mail", deployUrl: "mailto:boss@example.com", liveSlug: "mail" },
          { id: "p-4", idea: "Yerel", deployUrl: "file:///home/f/.ssh/id_rsa", liveSlug: "file" },
          { id: "p-5", idea: "Taslak" },
        ],
      });
    const { user, section } = await look();
    const items = await waitFor(() => {
      const found = section.querySelectorAll("[data-adopt-item]");
      expect(found).toHaveLength(5);
      return [...found] as HTMLElement[];
    });
    expect(items.map((item) => item.textContent)).toEqual([
      Array.from(idea).slice(0, 60).join("") + "kahve",
      "01234567live address",
      "Mailnot live yet",
      "Yerelnot live yet",
      "Taslaknot live yet",
    ]);
    await user.click(within(items[0]).getByText("kahve"));
    expect(bridge.callsOf("shell.open").map((call) => call.args.url)).toEqual(["https://kahve.nirab.app/"]);
    expect(within(section).getByText(/These products' files are on the computer you built them on/)).toBeTruthy();
  });

  it("lists what it can read of records the service sends back damaged, and nothing else", async () => {
    signedIn();
    let deep: unknown = "bottom";
    for (let i = 0; i < 1000; i++) deep = [deep];
    adopt = () =>
      reply(200, {
        projects: [
          null,
          { id: "p-far", idea: "Kahve", createdAt: 1e300, costUsd: -3, healLog: [1e300], features: deep, deployUrl: 42 },
          7,
          [{ id: "p-list", idea: "Liste" }],
          { id: { deep }, idea: "x".repeat(1_000_001), liveSlug: deep },
          { id: "p-2", idea: "Bisiklet", deployUrl: "https://bisiklet.nirab.app", liveSlug: "bisiklet" },
        ],
      });
    const { section } = await look();
    const items = await waitFor(() => {
      const found = section.querySelectorAll("[data-adopt-item]");
      expect(found).toHaveLength(2);
      return [...found] as HTMLElement[];
    });
    expect(items.map((item) => item.textContent)).toEqual(["Kahvenot live yet", "Bisikletbisiklet"]);
  });
});
