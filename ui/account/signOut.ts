// Disconnecting the service account: the service is told first, while the token can still
// authenticate the call, then the local copy goes.

import { invoke } from "../shell/bridge";
import { authModeFor, useAuthStore } from "./authStore";
import { serviceApiUrl } from "./service";

// A service that accepts the connection and never answers must not keep the founder signed in:
// past this the revoke is given up and the local sign-out goes on.
export const revokeTimeoutMs = 5000;

export async function revokeNirabToken(): Promise<void> {
  const token = useAuthStore.getState().nirabToken;
  if (!token) return;
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(() => {
      controller.abort();
      resolve();
    }, revokeTimeoutMs);
  });
  const call = fetch(serviceApiUrl("account/revoke"), {
    method: "POST",
    headers: { "x-api-key": token },
    signal: controller.signal,
  }).then(
    () => {},
    () => {},
  );
  try {
    // The abort alone would do where fetch honours it at once; the race makes the limit hold
    // whatever the network layer does with the aborted request.
    await Promise.race([call, limit]);
  } finally {
    clearTimeout(timer);
  }
}

export async function signOut(): Promise<void> {
  await revokeNirabToken();
  try {
    await invoke("nirab_token_clear");
  } catch {
    // Nothing to remove, or it cannot be removed: the token is forgotten here either way.
  }
  useAuthStore.setState({ nirabToken: null, mode: authModeFor(useAuthStore.getState().anthropicKey, null) });
}
