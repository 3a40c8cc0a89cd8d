// Page hooks for the end-to-end tests and the screenshot command, present only in the interface
// of the program's test build: `window.__nirabTest`. In a release build every use below is
// compiled out, and so is this module.

import { create } from "zustand";

import { i18n } from "../i18n";
import { useUiStore } from "./kit/uiStore";
import { usePreferencesStore } from "./preferences/store";

// Set to make the next render of the root view fail, as a real component fault would.
export const useCrashProbe = create<{ armed: boolean }>()(() => ({ armed: false }));

export function CrashProbe() {
  if (useCrashProbe((state) => state.armed)) throw new Error("render failure provoked by the test build");
  return null;
}

const hooks: Record<string, unknown> = {};

// Other areas expose their own stores or fakes here, for example
// `registerTestHook("build", useBuildStore)`.
export function registerTestHook(name: string, value: unknown): void {
  if (!__NIRAB_TESTING__) return;
  hooks[name] = value;
}

export function installTestHooks(): void {
  if (!__NIRAB_TESTING__) return;
  Object.assign(hooks, {
    i18n,
    preferences: usePreferencesStore,
    ui: useUiStore,
    crashRender: () => useCrashProbe.setState({ armed: true }),
  });
  Object.defineProperty(window, "__nirabTest", { value: hooks, configurable: false, enumerable: false });
}
