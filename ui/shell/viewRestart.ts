// The shell loads the page again, with `view-restarted` in its address's query, when the engine's
// web process died under it. The page reads that flag once, before its first render, and takes it
// out of the address, so a later reload of this document is a normal one and says nothing.

export const viewRestartedFlag = "view-restarted";

// True when the address carries the flag; the flag is then removed from the address.
export function takeViewRestartedFlag(location: Pick<Location, "href">, history: Pick<History, "state" | "replaceState">): boolean {
  const url = new URL(location.href);
  if (!url.searchParams.has(viewRestartedFlag)) return false;
  url.searchParams.delete(viewRestartedFlag);
  // Assigned back so that an empty query leaves no bare "?" behind.
  url.search = url.searchParams.toString();
  history.replaceState(history.state, "", url.href);
  return true;
}

let restarted: boolean | undefined;

// Whether this document was loaded after its web process died; read from the address once.
export function viewWasRestarted(): boolean {
  restarted ??= takeViewRestartedFlag(window.location, window.history);
  return restarted;
}
