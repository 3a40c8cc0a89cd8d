// The founder's own key of the AI vendor: checked for the vendor's key format, stored by the native
// side (mode 0600), removed again.

import { invoke } from "../shell/bridge";
import { authModeFor, useAuthStore } from "./authStore";

// The vendor puts this in front of every API key it issues.
export const anthropicKeyPrefix = "sk-ant-";

export function looksLikeAnthropicKey(text: string): boolean {
  return text.trim().startsWith(anthropicKeyPrefix);
}

// A failure of the native write goes to the caller and leaves the store as it was.
export async function saveAnthropicKey(text: string): Promise<void> {
  const key = text.trim();
  if (!key) return;
  await invoke("anthropic_key_set", { key });
  useAuthStore.setState({ anthropicKey: key, mode: "byok" });
}

export async function clearAnthropicKey(): Promise<void> {
  try {
    await invoke("anthropic_key_clear");
  } catch {
    // The file may already be gone; the key is forgotten here either way.
  }
  useAuthStore.setState({ anthropicKey: null, mode: authModeFor(null, useAuthStore.getState().nirabToken) });
}
