// How the coding agent reaches the AI, and the credentials behind it. The credentials live in
// files owned by the native side; this store holds them in memory only. Local storage keeps the
// mode and the service's managed-AI flag, never a token or key.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { invoke } from "../shell/bridge";
import { isPlainObject, oneOf } from "../shell/persistence/fields";
import { savedJsonStorage } from "../shell/persistence/savedStorage";
import { serviceAuthRequiredCode, serviceCall } from "./serviceCall";

export type AuthMode = "local" | "byok" | "nirab";

export interface AuthState {
  mode: AuthMode;
  nirabToken: string | null;
  anthropicKey: string | null;
  managedAi: boolean;
  ecosystem: boolean;
  authHydrated: boolean;
}

export interface AuthActions {
  setMode(mode: AuthMode): void;
  setNirabToken(token: string | null): void;
  setAnthropicKey(key: string | null): void;
  setManagedAi(on: boolean): void;
  setEcosystem(on: boolean): void;
}

export type AuthStore = AuthState & AuthActions;

export const authStorageKey = "nirab.auth";
export const authModes = ["local", "byok", "nirab"] as const satisfies readonly AuthMode[];

// Only the two stored fields, each only in its own shape; a stored token, key or anything else
// never reaches the store from local storage.
export function storedAuthFields(stored: unknown): Partial<Pick<AuthState, "mode" | "managedAi">> {
  const state = isPlainObject(stored) ? stored : {};
  return {
    ...(oneOf(authModes, state.mode) ? { mode: state.mode } : {}),
    ...(typeof state.managedAi === "boolean" ? { managedAi: state.managedAi } : {}),
  };
}

export function initialAuthState(): AuthState {
  return {
    mode: "local",
    nirabToken: null,
    anthropicKey: null,
    managedAi: false,
    ecosystem: false,
    authHydrated: false,
  };
}

export const useAuthStore = create<AuthStore>()(
  persist(
    (set) => ({
      ...initialAuthState(),
      setMode: (mode) => set({ mode }),
      setNirabToken: (nirabToken) => set({ nirabToken }),
      setAnthropicKey: (anthropicKey) => set({ anthropicKey }),
      setManagedAi: (managedAi) => set({ managedAi }),
      setEcosystem: (ecosystem) => set({ ecosystem }),
    }),
    {
      name: authStorageKey,
      version: 1,
      storage: savedJsonStorage<Pick<AuthState, "mode" | "managedAi">>(),
      partialize: (state) => ({ mode: state.mode, managedAi: state.managedAi }),
      migrate: (stored) => stored as AuthStore,
      merge: (stored, current) => ({ ...current, ...storedAuthFields(stored) }),
    },
  ),
);

function present(value: string | null | undefined): value is string {
  return typeof value === "string" && value !== "";
}

// The founder's own key wins over the service token.
export function authModeFor(anthropicKey: string | null | undefined, nirabToken: string | null | undefined): AuthMode {
  if (present(anthropicKey)) return "byok";
  if (present(nirabToken)) return "nirab";
  return "local";
}

// A failing native command reads as an absent credential; nothing is reported.
async function readCredential(command: "nirab_token_get" | "anthropic_key_get"): Promise<string | null> {
  try {
    const value = await invoke<string | null>(command);
    return present(value) ? value : null;
  } catch {
    return null;
  }
}

// Token first, then the key (one after the other), then one update of the store.
export async function hydrateCredentials(): Promise<void> {
  const nirabToken = await readCredential("nirab_token_get");
  const anthropicKey = await readCredential("anthropic_key_get");
  useAuthStore.setState({
    nirabToken,
    anthropicKey,
    mode: authModeFor(anthropicKey, nirabToken),
    authHydrated: true,
  });
  void fetchServiceConfig();
}

// The configuration reply is a few bytes; every spec and change run waits for it before it starts,
// so a service that never answers costs a run no more than the connection test's 8 s.
export const configTimeoutMs = 8000;

// The one service call without the token. Only a literal `true` turns a flag on; failures change
// nothing, so a remembered managed-AI flag survives an offline start.
export async function fetchServiceConfig(): Promise<void> {
  try {
    const response = await serviceCall("config", { anonymous: true, timeoutMs: configTimeoutMs });
    if (response.status < 200 || response.status > 299) return;
    const reply: unknown = await response.json();
    const flags = reply && typeof reply === "object" ? (reply as Record<string, unknown>) : {};
    const { setManagedAi, setEcosystem } = useAuthStore.getState();
    setManagedAi(flags.managedAi === true);
    setEcosystem(flags.ecosystem === true);
  } catch {
    // Offline or a broken reply: the dependent features stay as they were.
  }
}

// Which key the coding agent's AI requests need: the account's service token ("service") or the
// founder's own key ("key"); none in the agent's own-login mode. Neither is handed to the agent:
// its sandbox runs code anyone may have written, so the native runner answers the agent's
// requests itself on the sandbox's own loopback and puts the stored key in on the way out.
export type AgentRelay = "service" | "key";

export function agentRelay(state: AuthState = useAuthStore.getState()): AgentRelay | undefined {
  if (state.mode === "nirab" && present(state.nirabToken)) return "service";
  if (state.mode === "byok" && present(state.anthropicKey)) return "key";
  return undefined;
}

export function canRunAi(state: AuthState): boolean {
  switch (state.mode) {
    case "nirab":
      return state.managedAi && present(state.nirabToken);
    case "byok":
      return present(state.anthropicKey);
    default:
      return true;
  }
}

export function isAiReady(): boolean {
  return canRunAi(useAuthStore.getState());
}

export const authRequiredCode = serviceAuthRequiredCode;

// Headers of a service call that needs the token; extra headers win on a clash.
export function serviceAuthHeaders(extra: Record<string, string> = {}): Record<string, string> {
  const token = useAuthStore.getState().nirabToken;
  if (!present(token)) throw new Error(authRequiredCode);
  return { "x-api-key": token, ...extra };
}

export function hasServiceToken(): boolean {
  return present(useAuthStore.getState().nirabToken);
}

// The build error shown when the AI cannot run in the current mode.
export function signInRequiredMessage(language: string, state: AuthState = useAuthStore.getState()): string {
  const ownKey = state.mode === "byok" || (state.mode === "nirab" && !state.managedAi);
  if (language === "tr")
    return ownKey
      ? "Yapay zekâyı çalıştırmak için kendi Anthropic anahtarını ekle (Hesap → Anthropic anahtarı)."
      : "Nirab hesabına giriş gerekli.";
  return ownKey ? "To run the AI, add your own Anthropic key (Account → Anthropic key)." : "Nirab sign-in required.";
}

// Calls the listener after every change of the store whose token differs from the one before
// (the entry drains the tear-down queue when a token arrives).
export function subscribeServiceToken(listener: (token: string | null, previous: string | null) => void): () => void {
  return useAuthStore.subscribe((state, previous) => {
    if (state.nirabToken !== previous.nirabToken) listener(state.nirabToken, previous.nirabToken);
  });
}
