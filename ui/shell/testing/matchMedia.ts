// jsdom has no matchMedia. This one answers the colour-scheme and reduced-motion queries and lets
// a test flip the system's colour scheme, firing `change` like a real desktop switch.

type Listener = (event: { matches: boolean; media: string }) => void;

export interface FakeSystemAppearance {
  setDark(dark: boolean): void;
  listenerCount(): number;
  uninstall(): void;
}

export function installMatchMedia({ dark = false, reducedMotion = false } = {}): FakeSystemAppearance {
  const listeners = new Map<string, Set<Listener>>();
  const evaluate = (query: string) => {
    if (query.includes("prefers-color-scheme: dark")) return dark;
    if (query.includes("prefers-color-scheme: light")) return !dark;
    if (query.includes("prefers-reduced-motion: reduce")) return reducedMotion;
    return false;
  };
  const previous = window.matchMedia;
  window.matchMedia = ((query: string) => {
    const set = listeners.get(query) ?? new Set<Listener>();
    listeners.set(query, set);
    return {
      media: query,
      get matches() {
        return evaluate(query);
      },
      onchange: null,
      addEventListener: (_: string, listener: Listener) => set.add(listener),
      removeEventListener: (_: string, listener: Listener) => set.delete(listener),
      addListener: (listener: Listener) => set.add(listener),
      removeListener: (listener: Listener) => set.delete(listener),
      dispatchEvent: () => false,
    } as unknown as MediaQueryList;
  }) as typeof window.matchMedia;
  return {
    setDark(next) {
      if (next === dark) return;
      dark = next;
      for (const [query, set] of listeners) {
        if (!query.includes("prefers-color-scheme")) continue;
        for (const listener of [...set]) listener({ matches: evaluate(query), media: query });
      }
    },
    listenerCount() {
      let count = 0;
      for (const [query, set] of listeners) if (query.includes("prefers-color-scheme")) count += set.size;
      return count;
    },
    uninstall() {
      window.matchMedia = previous;
    },
  };
}
