import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import {
  agentRelay,
  authModeFor,
  authStorageKey,
  canRunAi,
  fetchServiceConfig,
  hydrateCredentials,
  initialAuthState,
  serviceAuthHeaders,
  signInRequiredMessage,
  subscribeServiceToken,
  useAuthStore,
  type AuthState,
} from "./authStore";
import { redactCredentials } from "./redact";

let bridge: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge({ config: { serviceBaseUrl: "https://svc.example", anthropicApiBase: "https://ai.example/" } });
  useAuthStore.setState(initialAuthState());
});
afterEach(() => {
  uninstallFakeBridge();
  vi.unstubAllGlobals();
});

const state = (patch: Partial<AuthState>): AuthState => ({ ...initialAuthState(), ...patch });

describe("the access mode", () => {
  it.each([
    ["sk-key", "tok", "byok"],
    ["sk-key", null, "byok"],
    [null, "tok", "nirab"],
    ["", "tok", "nirab"],
    [null, "", "local"],
    [null, null, "local"],
  ])("key %s and token %s give %s", (key, token, mode) => {
    expect(authModeFor(key, token)).toBe(mode);
  });

  it.each([
    ["nirab", { managedAi: true, nirabToken: "t" }, true],
    ["nirab", { managedAi: false, nirabToken: "t" }, false],
    ["nirab", { managedAi: true }, false],
    ["byok", { anthropicKey: "k" }, true],
    ["byok", {}, false],
    ["local", {}, true],
  ] as const)("in %s mode with %o the AI can run: %s", (mode, patch, can) => {
    expect(canRunAi(state({ mode, ...patch }))).toBe(can);
  });
});

describe("the key the agent's relay puts in", () => {
  it.each([
    ["nirab", { nirabToken: "tok-1" }, "service"],
    ["byok", { anthropicKey: "sk-1", nirabToken: "tok-1" }, "key"],
    ["nirab", {}, undefined],
    ["byok", {}, undefined],
    ["local", { nirabToken: "tok-1", anthropicKey: "sk-1" }, undefined],
  ] as const)("in %s mode with %o is %s", (mode, patch, relay) => {
    expect(agentRelay(state({ mode, ...patch }))).toBe(relay);
  });
});

describe("reading the credentials", () => {
  it("reads the token, then the key, and prefers the key", async () => {
    bridge.handle("nirab_token_get", () => "tok-abc");
    bridge.handle("anthropic_key_get", () => "sk-own");
    vi.stubGlobal("fetch", vi.fn(async () => new Response('{"managedAi":true}')));
    await hydrateCredentials();
    expect(bridge.calls.map((call) => call.cmd)).toEqual(["nirab_token_get", "anthropic_key_get"]);
    expect(useAuthStore.getState()).toMatchObject({ nirabToken: "tok-abc", anthropicKey: "sk-own", mode: "byok", authHydrated: true });
    expect(agentRelay()).toBe("key");
  });

  it("counts a failing command as no credential", async () => {
    bridge.handle("nirab_token_get", () => {
      throw "Permission denied (os error 13)";
    });
    bridge.handle("anthropic_key_get", () => null);
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("offline"))));
    await hydrateCredentials();
    expect(useAuthStore.getState()).toMatchObject({ nirabToken: null, anthropicKey: null, mode: "local", authHydrated: true });
  });

  it("stores only the mode and the managed-AI flag", async () => {
    bridge.handle("nirab_token_get", () => "tok-secret-value");
    bridge.handle("anthropic_key_get", () => null);
    vi.stubGlobal("fetch", vi.fn(async () => new Response('{"managedAi":true,"ecosystem":true}')));
    await hydrateCredentials();
    await vi.waitFor(() => expect(useAuthStore.getState().managedAi).toBe(true));
    expect(JSON.parse(localStorage.getItem(authStorageKey)!)).toEqual({ state: { mode: "nirab", managedAi: true }, version: 1 });
  });
});

describe("the service configuration", () => {
  it("asks without any header and takes only literal true", async () => {
    const fetchMock = vi.fn(async (..._args: unknown[]) => new Response('{"managedAi":"true","ecosystem":true}'));
    vi.stubGlobal("fetch", fetchMock);
    useAuthStore.setState({ managedAi: true });
    await fetchServiceConfig();
    const [address, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(address).toBe("https://svc.example/api/config");
    expect([...new Headers(init.headers).keys()]).toEqual([]);
    expect(init.method ?? "GET").toBe("GET");
    expect(useAuthStore.getState()).toMatchObject({ managedAi: false, ecosystem: true });
  });

  it.each([
    ["an error status", async () => new Response('{"managedAi":false}', { status: 503 })],
    ["a broken reply", async () => new Response("<html>")],
    ["no network", async () => Promise.reject(new TypeError("Load failed"))],
  ])("keeps the last flags after %s", async (_, reply) => {
    vi.stubGlobal("fetch", vi.fn(reply));
    useAuthStore.setState({ managedAi: true, ecosystem: true });
    await fetchServiceConfig();
    expect(useAuthStore.getState()).toMatchObject({ managedAi: true, ecosystem: true });
  });
});

describe("service calls and messages", () => {
  it("puts the token in x-api-key and lets extra headers win", () => {
    expect(() => serviceAuthHeaders()).toThrow("nirab-auth-required");
    useAuthStore.setState({ nirabToken: "tok" });
    expect(serviceAuthHeaders({ "content-type": "application/json" })).toEqual({ "x-api-key": "tok", "content-type": "application/json" });
    expect(serviceAuthHeaders({ "x-api-key": "other" })).toEqual({ "x-api-key": "other" });
  });

  it.each([
    ["tr", "byok", true, "Yapay zekâyı çalıştırmak için kendi Anthropic anahtarını ekle (Hesap → Anthropic anahtarı)."],
    ["en", "nirab", false, "To run the AI, add your own Anthropic key (Account → Anthropic key)."],
    ["en", "nirab", true, "Nirab sign-in required."],
    ["tr", "local", false, "Nirab hesabına giriş gerekli."],
    ["de", "local", false, "Nirab sign-in required."],
  ] as const)("in %s for %s mode (managed %s) asks: %s", (language, mode, managedAi, message) => {
    expect(signInRequiredMessage(language, state({ mode, managedAi }))).toBe(message);
  });

  it("redacts both credentials and leaves short values alone", () => {
    useAuthStore.setState({ nirabToken: "tok-1234567", anthropicKey: "sk-ant-999999" });
    expect(redactCredentials("a tok-1234567 b sk-ant-999999 tok-1234567")).toBe("a [redacted] b [redacted] [redacted]");
    expect(redactCredentials("abc", ["ab"])).toBe("abc");
    expect(redactCredentials(JSON.stringify({ text: 'key k"ey\\123' }), ['k"ey\\123'])).toBe('{"text":"key [redacted]"}');
  });
});

describe("watching the service token", () => {
  it("reports each change of the token with the one before, and nothing else", () => {
    const seen: [string | null, string | null][] = [];
    const stop = subscribeServiceToken((token, previous) => seen.push([token, previous]));
    useAuthStore.getState().setNirabToken("tok-1");
    useAuthStore.getState().setManagedAi(true);
    useAuthStore.getState().setNirabToken("tok-1");
    useAuthStore.getState().setNirabToken(null);
    stop();
    useAuthStore.getState().setNirabToken("tok-2");
    expect(seen).toEqual([["tok-1", null], [null, "tok-1"]]);
  });
});


describe("the stored mode as it loads", () => {
  it.each<[string, unknown, Partial<AuthState>]>([
    ["a valid state", { state: { mode: "byok", managedAi: true }, version: 1 }, { mode: "byok", managedAi: true }],
    ["an unknown mode", { state: { mode: "root", managedAi: true }, version: 1 }, { mode: "local", managedAi: true }],
    ["a flag that is text", { state: { mode: "nirab", managedAi: "true" }, version: 1 }, { mode: "nirab", managedAi: false }],
    ["a null state", { state: null, version: 1 }, { mode: "local", managedAi: false }],
    ["a stored token and key", { state: { mode: "nirab", nirabToken: "stolen", anthropicKey: "sk-ant-x" }, version: 1 }, { mode: "nirab", nirabToken: null, anthropicKey: null }],
    ["another version's state", { state: { mode: "byok", managedAi: true }, version: 0 }, { mode: "byok", managedAi: true }],
  ])("%s", async (_case, stored, expected) => {
    localStorage.setItem(authStorageKey, JSON.stringify(stored));
    await useAuthStore.persist.rehydrate();
    expect(useAuthStore.getState()).toMatchObject(expected);
  });

  it("keeps its actions when the stored state names them", async () => {
    localStorage.setItem(authStorageKey, JSON.stringify({ state: { setMode: null, setNirabToken: 1, mode: "byok" }, version: 1 }));
    await useAuthStore.persist.rehydrate();
    useAuthStore.getState().setMode("nirab");
    useAuthStore.getState().setNirabToken("t");
    expect(useAuthStore.getState()).toMatchObject({ mode: "nirab", nirabToken: "t" });
  });
});
