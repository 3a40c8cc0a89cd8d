// Browser sign-in: the account page opens in the system browser with a one-time state; after the
// founder signs in there, the page sends the browser to nirab://auth?token=…&state=…, which comes
// back to this window as a deep link. Only a link carrying the state of the sign-in this window
// started is taken, and only once.

import { create } from "zustand";

import { invoke } from "../shell/bridge";
import { useUiStore } from "../shell/kit/uiStore";
import { listenEvent, onDeepLinkOpened, openUrl } from "../shell/services";
import { authModeFor, useAuthStore } from "./authStore";
import { accountPageUrl } from "./service";

// Raised by the second-launch hand-over with the link as its payload.
export const secondLaunchLinkEvent = "deep-link-url";

// In memory only: a restart forgets it, so a link that arrives after one is refused.
let pendingSignInState: string | null = null;

export function pendingSignIn(): string | null {
  return pendingSignInState;
}

// What the account panel shows of a sign-in: whether storing the last token from a sign-in or a
// paste failed on this computer (a new attempt or a stored token clears it), and while a browser
// sign-in waits, the address it opened (for the founder to copy when no browser came up) and
// whether opening it failed. A stored token ends the wait.
export interface SignInView {
  saveFailed: boolean;
  waitingUrl: string | null;
  openFailed: boolean;
}

export const useSignInStore = create<SignInView>()(() => ({ saveFailed: false, waitingUrl: null, openFailed: false }));

export async function startBrowserSignIn(): Promise<void> {
  pendingSignInState = crypto.randomUUID();
  const address = `${accountPageUrl()}?desktop=${encodeURIComponent(pendingSignInState)}`;
  useSignInStore.setState({ saveFailed: false, waitingUrl: address, openFailed: false });
  try {
    await openUrl(address);
  } catch (failure) {
    useSignInStore.setState({ openFailed: true });
    throw failure;
  }
}

// Stores the token with the native side (mode 0600) and then in the store; an own key keeps the
// mode "byok". A failing write leaves the store alone and goes to the caller.
export async function saveNirabToken(text: string): Promise<void> {
  const token = text.trim();
  if (!token) return;
  try {
    await invoke("nirab_token_set", { token });
  } catch (error) {
    useSignInStore.setState({ saveFailed: true });
    throw error;
  }
  useSignInStore.setState({ saveFailed: false, waitingUrl: null, openFailed: false });
  useAuthStore.setState({ nirabToken: token, mode: authModeFor(useAuthStore.getState().anthropicKey, token) });
}

function parseLink(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

// Ignores, without a word, anything that is not the answer to this window's sign-in.
export async function handleDeepLink(text: string): Promise<void> {
  if (typeof text !== "string") return;
  const url = parseLink(text);
  if (!url || url.protocol !== "nirab:" || url.host !== "auth") return;
  const token = url.searchParams.get("token");
  const state = url.searchParams.get("state");
  if (!token || !state || pendingSignInState === null || state !== pendingSignInState) return;
  pendingSignInState = null;
  await saveNirabToken(token);
}

export function listenDeepLinks(handler: (urls: string[]) => void): Promise<() => void> {
  return onDeepLinkOpened(handler);
}

function reportFailure(error: unknown) {
  // The founder already sees the failure in the account panel; this keeps its cause.
  console.error("[nirab] storing the sign-in token failed:", error);
}

// Both sources, each on its own: a failure to subscribe to one leaves the other working.
export async function startDeepLinkListener(): Promise<void> {
  const take = (link: unknown) => {
    if (typeof link !== "string") return;
    handleDeepLink(link).catch((error) => {
      // The founder comes back from the browser to the panel with the failure in it.
      reportFailure(error);
      useUiStore.getState().setAccountOpen(true);
    });
  };
  await Promise.all([
    listenDeepLinks((urls) => {
      for (const url of Array.isArray(urls) ? urls : []) take(url);
    }).catch(() => {}),
    listenEvent<string>(secondLaunchLinkEvent, take).catch(() => {}),
  ]);
}
