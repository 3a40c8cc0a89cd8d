import { act, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { App } from "../app/App";
import type { EntryWiring } from "./composition";
import { appEntry } from "./entry";
import { installFakeBridge } from "./testing/fakeBridge";

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const tick = () => act(async () => {});

beforeEach(() => {
  installFakeBridge().handle("updater.check", null);
  document.body.innerHTML = '<div id="root"></div>';
});
afterEach(async () => {
  // Unmount what the entry rendered, outside Testing Library's own roots.
  document.body.innerHTML = "";
});

describe("interface entry", () => {
  it("renders before the credentials are read, and drains the tear-down queue once they are", async () => {
    const events: string[] = [];
    const credentials = deferred();
    let tokenListener!: (token: string | null, previous: string | null) => void;
    const wiring: EntryWiring = {
      hydrateCredentials: () => (events.push("hydrate"), credentials.promise),
      drainTeardownQueue: async () => void events.push("drain"),
      subscribeServiceToken: (listener) => ((tokenListener = listener), () => {}),
      startDeepLinkListener: () => (events.push("deep links"), new Promise(() => {})),
    };
    await act(async () => appEntry(wiring, App));
    expect(screen.getByRole("group", { name: /tema|theme/i })).toBeTruthy();
    expect(events).toEqual(["hydrate", "deep links"]);

    // The stored token read at start: once through the subscription, once when reading settles.
    tokenListener("stored", null);
    await tick();
    credentials.resolve();
    await tick();
    expect(events).toEqual(["hydrate", "deep links", "drain", "drain"]);

    // A token that changes stays a token; signing out and in again drains again.
    tokenListener("other", "stored");
    tokenListener(null, "other");
    tokenListener("again", null);
    await tick();
    expect(events.filter((event) => event === "drain")).toHaveLength(3);
  });

  it("still drains after a failed credential read, and reports the failure", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const drained = vi.fn(async () => {});
    await act(async () =>
      appEntry({
        hydrateCredentials: () => Promise.reject("nirab_token_get failed"),
        drainTeardownQueue: drained,
        subscribeServiceToken: null,
        startDeepLinkListener: null,
      }, App),
    );
    await tick();
    expect(drained).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith("[nirab] reading the credentials failed:", "nirab_token_get failed");
  });

  it("stops with an error when the document has no root element", () => {
    document.body.innerHTML = "";
    const empty = { hydrateCredentials: null, drainTeardownQueue: null, subscribeServiceToken: null, startDeepLinkListener: null };
    expect(() => appEntry(empty, App)).toThrow("Root element not found");
  });
});
