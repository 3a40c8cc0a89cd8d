import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useUiStore } from "../shell/kit/uiStore";
import { DEEP_LINK_EVENT } from "../shell/services";
import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { initialAuthState, useAuthStore } from "./authStore";
import {
  handleDeepLink,
  pendingSignIn,
  saveNirabToken,
  secondLaunchLinkEvent,
  startBrowserSignIn,
  startDeepLinkListener,
  useSignInStore,
} from "./signIn";

let bridge: FakeBridge;
let stored: string | null;

beforeEach(() => {
  stored = null;
  bridge = installFakeBridge({ config: { serviceBaseUrl: "https://svc.example" } })
    .handle("shell.open", null)
    .handle("nirab_token_set", (args: Record<string, any>) => {
      stored = args.token;
      return null;
    })
    .handle("event.listen", 1);
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true });
  useSignInStore.setState({ saveFailed: false });
  useUiStore.setState({ accountOpen: false });
});
afterEach(() => vi.restoreAllMocks());

async function signInStarted(): Promise<string> {
  await startBrowserSignIn();
  const state = pendingSignIn();
  if (!state) throw new Error("no sign-in pending");
  return state;
}

const link = (query: string, host = "auth") => `nirab://${host}?${query}`;

describe("starting a browser sign-in", () => {
  it("opens the account page with a fresh one-time state", async () => {
    const state = await signInStarted();
    expect(state).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(bridge.callsOf("shell.open").map((call) => call.args)).toEqual([{ url: `https://svc.example/account?desktop=${state}` }]);
  });
});

describe("the link that comes back", () => {
  it("stores the token trimmed, once, and switches to the service mode", async () => {
    const state = await signInStarted();
    await handleDeepLink(link(`token=%20tok-1%20&state=${state}&extra=1`));
    expect(stored).toBe("tok-1");
    expect(useAuthStore.getState()).toMatchObject({ nirabToken: "tok-1", mode: "nirab" });
    expect(pendingSignIn()).toBeNull();

    // A replay of the same link finds the state consumed.
    await handleDeepLink(link(`token=tok-2&state=${state}`));
    expect(bridge.callsOf("nirab_token_set")).toHaveLength(1);
    expect(useAuthStore.getState().nirabToken).toBe("tok-1");
  });

  it("keeps the own-key mode while the token is stored", async () => {
    useAuthStore.setState({ anthropicKey: "sk-ant-own", mode: "byok" });
    const state = await signInStarted();
    await handleDeepLink(link(`token=tok-1&state=${state}`));
    expect(useAuthStore.getState()).toMatchObject({ nirabToken: "tok-1", mode: "byok" });
  });

  it.each([
    ["no token", (s: string) => link(`state=${s}`)],
    ["an empty token", (s: string) => link(`token=&state=${s}`)],
    ["no state", () => link("token=tok-1")],
    ["a wrong state", () => link("token=tok-1&state=someone-else")],
    ["another host", (s: string) => link(`token=tok-1&state=${s}`, "login")],
    ["another scheme", (s: string) => `https://auth/?token=tok-1&state=${s}`],
    ["the scheme in capitals without slashes", (s: string) => `NIRAB:auth?token=tok-1&state=${s}`],
    ["text that is no address", () => "not a link at all"],
  ])("ignores a link with %s and keeps the sign-in pending", async (_, make) => {
    const state = await signInStarted();
    await handleDeepLink(make(state));
    expect(bridge.callsOf("nirab_token_set")).toHaveLength(0);
    expect(pendingSignIn()).toBe(state);
    // A correct link is still taken afterwards.
    await handleDeepLink(link(`token=tok-9&state=${state}`));
    expect(stored).toBe("tok-9");
  });

  it("takes only the link of the second of two sign-ins", async () => {
    const first = await signInStarted();
    const second = await signInStarted();
    expect(second).not.toBe(first);
    await handleDeepLink(link(`token=tok-old&state=${first}`));
    expect(stored).toBeNull();
    await handleDeepLink(link(`token=tok-new&state=${second}`));
    expect(stored).toBe("tok-new");
  });

  it("refuses every link while no sign-in was started", async () => {
    await handleDeepLink(link("token=tok-1&state="));
    await handleDeepLink(link("token=tok-1&state=null"));
    expect(bridge.callsOf("nirab_token_set")).toHaveLength(0);
  });
});

describe("storing a token", () => {
  it("reports a failed native write, leaves the store and consumes the state", async () => {
    bridge.fail("nirab_token_set", "Permission denied (os error 13)");
    const state = await signInStarted();
    await expect(handleDeepLink(link(`token=tok-1&state=${state}`))).rejects.toBe("Permission denied (os error 13)");
    expect(useAuthStore.getState()).toMatchObject({ nirabToken: null, mode: "local" });
    expect(useSignInStore.getState().saveFailed).toBe(true);
    expect(pendingSignIn()).toBeNull();

    // The next successful store clears the failure.
    bridge.handle("nirab_token_set", null);
    await saveNirabToken("tok-2");
    expect(useSignInStore.getState().saveFailed).toBe(false);
  });

  it("does nothing for blanks", async () => {
    await saveNirabToken("  \n ");
    expect(bridge.callsOf("nirab_token_set")).toHaveLength(0);
  });
});

describe("listening for links", () => {
  it("hands links of both sources to the sign-in", async () => {
    await startDeepLinkListener();
    const state = await signInStarted();
    bridge.emit(DEEP_LINK_EVENT, ["https://elsewhere.example", link(`token=tok-a&state=${state}`)]);
    await bridge.settle();
    expect(stored).toBe("tok-a");

    const next = await signInStarted();
    bridge.emit(secondLaunchLinkEvent, link(`token=tok-b&state=${next}`));
    await bridge.settle();
    expect(stored).toBe("tok-b");
  });

  it("takes a link delivered by both sources once", async () => {
    await startDeepLinkListener();
    const state = await signInStarted();
    const answer = link(`token=tok-a&state=${state}`);
    bridge.emit(DEEP_LINK_EVENT, [answer]);
    bridge.emit(secondLaunchLinkEvent, answer);
    await bridge.settle();
    expect(bridge.callsOf("nirab_token_set")).toHaveLength(1);
  });

  it("keeps one source when subscribing to the other fails", async () => {
    bridge.handle("event.listen", (args: Record<string, any>) => {
      if (args.event === DEEP_LINK_EVENT) throw "event service unavailable";
      return 2;
    });
    await expect(startDeepLinkListener()).resolves.toBeUndefined();
    const state = await signInStarted();
    bridge.emit(secondLaunchLinkEvent, link(`token=tok-b&state=${state}`));
    await bridge.settle();
    expect(stored).toBe("tok-b");
  });

  it("opens the account panel when the link's token cannot be stored", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("nirab_token_set", "No space left on device (os error 28)");
    await startDeepLinkListener();
    const state = await signInStarted();
    bridge.emit(secondLaunchLinkEvent, link(`token=tok-b&state=${state}`));
    await bridge.settle();
    expect(useUiStore.getState().accountOpen).toBe(true);
    expect(useSignInStore.getState().saveFailed).toBe(true);
    expect(errors).toHaveBeenCalled();
  });
});
