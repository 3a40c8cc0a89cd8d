// Disconnecting the service account: the service is told first, while the token can still
// authenticate the call, then the local copy goes.

import { invoke } from "../shell/bridge";
import { authModeFor, useAuthStore } from "./authStore";
import { serviceCall } from "./serviceCall";

// A service that accepts the connection and never answers must not keep the founder signed in:
// past this the revoke is given up and the local sign-out goes on.
export const revokeTimeoutMs = 5000;

export async function revokeNirabToken(): Promise<void> {
  const token = useAuthStore.getState().nirabToken;
  if (!token) return;
  try {
    await serviceCall("account/revoke", { method: "POST", token, timeoutMs: revokeTimeoutMs });
  } catch {
    // Refused, unreachable or silent: the local sign-out goes on.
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
