// The page's only way to native code: window.__NIRAB__, installed by the shell before any page
// script runs. Everything else in the interface goes through these wrappers.

export interface NativeChannel<T> {
  readonly id: number;
  onmessage: ((message: T) => void) | null;
}

export interface NativeBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  Channel: new <T = unknown>() => NativeChannel<T>;
  listen<T = unknown>(event: string, handler: (payload: T) => void): () => void;
  readonly config: Readonly<Record<string, unknown>>;
}

declare global {
  interface Window {
    __NIRAB__?: NativeBridge;
  }
}

export function nativeBridge(): NativeBridge {
  const bridge = window.__NIRAB__;
  if (!bridge) throw new Error("native bridge unavailable");
  return bridge;
}

export function hasNativeBridge(): boolean {
  return typeof window !== "undefined" && !!window.__NIRAB__;
}

// Resolves with the command's answer; rejects with its error value (a text for native commands).
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return nativeBridge().invoke<T>(cmd, args);
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
}

export function createChannel<T>(onMessage: (message: T) => void): NativeChannel<T> {
  const bridge = nativeBridge();
  const channel = new bridge.Channel<T>();
  channel.onmessage = onMessage;
  return channel;
}

export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  if (!hasNativeBridge()) return () => {};
  return nativeBridge().listen<T>(event, handler);
}

// Build settings handed to the page by the shell (service addresses and the like).
export function buildSetting<T = string>(key: string): T | undefined {
  if (!hasNativeBridge()) return undefined;
  return nativeBridge().config[key] as T | undefined;
}
