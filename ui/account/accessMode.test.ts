// The founder's AI access for every combination of own key, service token and the service's
// managed-AI flag, and what the service's configuration reply does to the flags.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../shell/testing/fakeBridge";
import {
  agentRelay,
  authModeFor,
  canRunAi,
  fetchServiceConfig,
  initialAuthState,
  signInRequiredMessage,
  useAuthStore,
  type AuthState,
} from "./authStore";
import { installFakeFetch, reply } from "./testing/fakeFetch";

beforeEach(() => {
  installFakeBridge({ config: { serviceBaseUrl: "https://svc.example", anthropicApiBase: "https://api.vendor.example" } });
  useAuthStore.setState(initialAuthState());
});
afterEach(() => vi.unstubAllGlobals());

const key = "sk-ant-own";
const token = "tok-service";
const askKey = "To run the AI, add your own Anthropic key (Account → Anthropic key).";
const askSignIn = "Nirab sign-in required.";

describe("access for every key, token and managed-AI combination", () => {
  it.each([
    // key,  token,  managedAi, mode,    can run, the relay's key, message when it cannot
    [null, null, false, "local", true, undefined, null],
    [null, null, true, "local", true, undefined, null],
    [null, token, false, "nirab", false, "service", askKey],
    [null, token, true, "nirab", true, "service", null],
    [key, null, false, "byok", true, "key", null],
    [key, null, true, "byok", true, "key", null],
    [key, token, false, "byok", true, "key", null],
    [key, token, true, "byok", true, "key", null],
  ] as const)("key %s, token %s, managed %s: %s", (anthropicKey, nirabToken, managedAi, mode, can, relay, message) => {
    expect(authModeFor(anthropicKey, nirabToken)).toBe(mode);
    const state: AuthState = { ...initialAuthState(), mode, anthropicKey, nirabToken, managedAi, authHydrated: true };
    expect(canRunAi(state)).toBe(can);
    expect(agentRelay(state)).toBe(relay);
    if (message) expect(signInRequiredMessage("en", state)).toBe(message);
  });

  it.each([
    ["byok without its key", { mode: "byok" as const, nirabToken: token, managedAi: true }, false, undefined, askKey],
    ["nirab without its token", { mode: "nirab" as const, anthropicKey: key, managedAi: true }, false, undefined, askSignIn],
  ])("a stale mode (%s) neither runs nor hands over the other credential", (_, patch, can, relay, message) => {
    const state: AuthState = { ...initialAuthState(), ...patch };
    expect(canRunAi(state)).toBe(can);
    expect(agentRelay(state)).toBe(relay);
    expect(signInRequiredMessage("en", state)).toBe(message);
  });
});

describe("the service's configuration reply", () => {
  it.each([
    ["both booleans true", reply(200, { managedAi: true, ecosystem: true }), { managedAi: true, ecosystem: true }],
    ["both booleans false", reply(200, { managedAi: false, ecosystem: false }), { managedAi: false, ecosystem: false }],
    ["the text true", reply(200, { managedAi: "true", ecosystem: "true" }), { managedAi: false, ecosystem: false }],
    ["the number 1", reply(200, { managedAi: 1, ecosystem: 1 }), { managedAi: false, ecosystem: false }],
    ["an empty object", reply(200, {}), { managedAi: false, ecosystem: false }],
    ["a 500", reply(500, { managedAi: false }), { managedAi: true, ecosystem: true }],
    ["an HTML page", reply(200, "<!doctype html><title>Portal</title>"), { managedAi: true, ecosystem: true }],
    ["a refused connection", new TypeError("Could not connect to the server."), { managedAi: true, ecosystem: true }],
  ])("with %s leaves the flags at %o", async (_, answer, flags) => {
    const net = installFakeFetch(() => answer);
    useAuthStore.setState({ managedAi: true, ecosystem: true, nirabToken: token });
    await fetchServiceConfig();
    expect(useAuthStore.getState()).toMatchObject(flags);
    // The one call that never carries the token.
    expect(net.calls.map((call) => [call.url, call.headers])).toEqual([["https://svc.example/api/config", {}]]);
  });
});
