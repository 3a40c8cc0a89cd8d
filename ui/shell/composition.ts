// What the other areas plug into the shell: the screens of the root view, the sources the
// application-wide hooks watch, and the start-up steps of the entry. The values live in the
// composition root (ui/app/compose.ts); this file only says their shape.

import type { ComponentType } from "react";

import type { CloudSyncSource } from "./appHooks/cloudSyncDebounce";
import type { SelfHealSource } from "./appHooks/selfHealPoller";
import type { StatusSource } from "./appHooks/statusNotifications";

export interface SupportDialogProps {
  onClose: () => void;
  seenMessage: string | null;
  pageAnchor: string;
}

// A slot left null renders an empty region in its place; nothing pretends to be the screen.
export interface RootScreens {
  // Shown alone until the current usage-policy version is accepted. `useAccepted` is a React hook.
  policyGate: { Screen: ComponentType; useAccepted: () => boolean } | null;
  // Shown alone while a repository audit is under way (its store's status is not "idle").
  audit: { Screen: ComponentType; useActive: () => boolean } | null;
  // Otherwise, in this order:
  workspace: ComponentType | null;
  accountPanel: ComponentType | null;
  discoverNavButton: ComponentType | null;
  syncStatusDot: ComponentType | null;
  // Only while the service's `ecosystem` flag is on and the discover panel is open.
  discoverPanel: { Panel: ComponentType; useEcosystem: () => boolean } | null;
  // Over any screen while `supportOpen` of the interface store is true.
  supportDialog: ComponentType<SupportDialogProps> | null;
}

export interface AppHookSources {
  cloudSync: CloudSyncSource | null;
  selfHeal: SelfHealSource | null;
  statusNotifications: StatusSource | null;
}

export interface EntryWiring {
  // Reads the stored credentials, then asks the service for its configuration.
  hydrateCredentials: (() => Promise<unknown>) | null;
  // Runs once when `hydrateCredentials` has settled, and again whenever a token arrives.
  drainTeardownQueue: (() => Promise<unknown>) | null;
  // Calls the listener with the service token after every change of the auth store.
  subscribeServiceToken: ((listener: (token: string | null, previous: string | null) => void) => () => void) | null;
  startDeepLinkListener: (() => Promise<unknown>) | null;
}
