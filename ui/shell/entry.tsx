// The start of the interface once every module has been evaluated (dictionaries registered, the
// starting language chosen, every store created and loaded): start reading the credentials, arm
// the tear-down drain, listen for deep links, and render. Nothing here waits: the first render
// happens while the credentials are still being read.

import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";

import type { EntryWiring } from "./composition";
import { CrashBoundary } from "./CrashBoundary";

function runInBackground(what: string, task: () => Promise<unknown>): Promise<unknown> {
  // Each step reports its own failures; this only keeps an unexpected one from going unheard.
  return Promise.resolve()
    .then(task)
    .catch((error) => console.error(`[nirab] ${what} failed:`, error));
}

// `App` is the root component the application composed.
export function appEntry(wiring: EntryWiring, App: ComponentType, doc: Document = document): void {
  const { hydrateCredentials, drainTeardownQueue, subscribeServiceToken, startDeepLinkListener } = wiring;
  const drain = () => {
    if (drainTeardownQueue) void runInBackground("tear-down drain", drainTeardownQueue);
  };

  if (hydrateCredentials) void runInBackground("reading the credentials", hydrateCredentials).then(drain);
  else drain();

  // A token that goes from absent to present (a sign-in, a pasted token, the first read of a
  // stored one) drains the queue again. Never unsubscribed: it lives as long as the document.
  subscribeServiceToken?.((token, previous) => {
    if (token && !previous) drain();
  });

  if (startDeepLinkListener) void runInBackground("deep-link listener", startDeepLinkListener);

  const element = doc.getElementById("root");
  if (!element) throw new Error("Root element not found");
  createRoot(element).render(
    <StrictMode>
      <CrashBoundary>
        <App />
      </CrashBoundary>
    </StrictMode>,
  );
}
