import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { initialAuthState, useAuthStore } from "./authStore";
import { clearAnthropicKey, looksLikeAnthropicKey, saveAnthropicKey } from "./ownKey";
import { signOut } from "./signOut";
import { installFakeFetch, reply } from "./testing/fakeFetch";

let bridge: FakeBridge;
const order: string[] = [];

beforeEach(() => {
  order.length = 0;
  bridge = installFakeBridge({ config: { serviceBaseUrl: "https://svc.example" } })
    .handle("nirab_token_clear", () => {
      order.push("clear");
      return null;
    })
    .handle("anthropic_key_set", null)
    .handle("anthropic_key_clear", null);
  useAuthStore.setState({ ...initialAuthState(), nirabToken: "tok-1", mode: "nirab", authHydrated: true });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("signing out", () => {
  it.each([
    ["without an own key", null, "local"],
    ["with an own key", "sk-ant-own", "byok"],
  ])("%s tells the service first, then removes the token (mode %s)", async (_, anthropicKey, mode) => {
    useAuthStore.setState({ anthropicKey, mode: anthropicKey ? "byok" : "nirab" });
    const net = installFakeFetch((call) => {
      order.push(`revoke ${call.headers["x-api-key"]}`);
      return reply(204);
    });
    await signOut();
    expect(order).toEqual(["revoke tok-1", "clear"]);
    expect(net.calls.map((call) => [call.method, call.url, call.body])).toEqual([["POST", "https://svc.example/api/account/revoke", null]]);
    expect(useAuthStore.getState()).toMatchObject({ nirabToken: null, anthropicKey, mode });
  });

  it.each([
    ["a refused revoke", () => reply(500)],
    ["no network", () => new TypeError("Load failed")],
  ])("goes on after %s", async (_, answer) => {
    installFakeFetch(answer);
    await signOut();
    expect(order).toEqual(["clear"]);
    expect(useAuthStore.getState().nirabToken).toBeNull();
  });

  it("is not held up by a service that never answers", async () => {
    vi.useFakeTimers();
    const net = installFakeFetch(() => undefined);
    let done = false;
    void signOut().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(5000 - 1);
    expect(done).toBe(false);
    expect(useAuthStore.getState().nirabToken).toBe("tok-1");
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(net.calls[0].init.signal?.aborted).toBe(true);
    expect(order).toEqual(["clear"]);
    expect(useAuthStore.getState()).toMatchObject({ nirabToken: null, mode: "local" });
  });

  it("still forgets the token when the file cannot be removed", async () => {
    installFakeFetch(() => reply(204));
    bridge.fail("nirab_token_clear", "Permission denied (os error 13)");
    await signOut();
    expect(useAuthStore.getState().nirabToken).toBeNull();
  });

  it("sends nothing without a token", async () => {
    const net = installFakeFetch(() => reply(204));
    useAuthStore.setState({ nirabToken: null, mode: "local" });
    await signOut();
    expect(net.calls).toHaveLength(0);
  });
});

describe("the own key", () => {
  it.each([
    ["sk-ant-api03-abc", true],
    ["  sk-ant-api03-abc \n", true],
    ["sk-proj-abc", false],
    ["SK-ANT-abc", false],
    ["", false],
  ])("%j looks like a key: %s", (text, looks) => {
    expect(looksLikeAnthropicKey(text)).toBe(looks);
  });

  it("is stored trimmed and switches to the own-key mode", async () => {
    await saveAnthropicKey("  sk-ant-xyz  ");
    expect(bridge.callsOf("anthropic_key_set").map((call) => call.args)).toEqual([{ key: "sk-ant-xyz" }]);
    expect(useAuthStore.getState()).toMatchObject({ anthropicKey: "sk-ant-xyz", mode: "byok" });
  });

  it("leaves the store alone when the native write fails", async () => {
    bridge.fail("anthropic_key_set", "Read-only file system (os error 30)");
    await expect(saveAnthropicKey("sk-ant-xyz")).rejects.toBe("Read-only file system (os error 30)");
    expect(useAuthStore.getState()).toMatchObject({ anthropicKey: null, mode: "nirab" });
  });

  it.each([
    ["with the account connected", "tok-1", "nirab"],
    ["without an account", null, "local"],
  ])("once removed %s leaves the mode %s", async (_, nirabToken, mode) => {
    useAuthStore.setState({ anthropicKey: "sk-ant-xyz", mode: "byok", nirabToken });
    bridge.fail("anthropic_key_clear", "gone already");
    await clearAnthropicKey();
    expect(useAuthStore.getState()).toMatchObject({ anthropicKey: null, mode });
  });
});
