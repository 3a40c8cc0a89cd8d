// A request with one time limit over the whole reply: its headers and its body. A server that
// accepts the connection and never answers, or sends its headers and then a byte now and then,
// would otherwise hold the caller (a spinner, a poll, a queue's one drain at a time) for good.
// The reply comes back fully read, as a response of its own, so nothing after the limit reads
// from the network.

import { buildSetting } from "./bridge";

export interface RequestFailureTexts {
  // Thrown when the limit ran out.
  timeout: string;
  // Thrown for any other failure; without it the platform's own failure is thrown unchanged
  // (its text is what the error table reads as an unreachable server).
  network?: string;
}

// The test build, and the interface's own tests, may shorten every limit through the setting
// `testRequestLimitMs`, so that a silent stand-in ends in a moment; a shipped build always
// waits the full limit.
export function effectiveLimitMs(limitMs: number): number {
  if (!__NIRAB_TESTING__ && import.meta.env.MODE !== "test") return limitMs;
  const cap = buildSetting<unknown>("testRequestLimitMs");
  return typeof cap === "number" && cap > 0 ? Math.min(limitMs, cap) : limitMs;
}

export async function fetchWithin(
  address: string,
  init: RequestInit,
  limitMs: number,
  texts: RequestFailureTexts,
  fetchFn: typeof fetch = fetch,
): Promise<Response> {
  const controller = new AbortController();
  let timedOut = false;
  let expire: () => void = () => {};
  const expired = new Promise<never>((_resolve, reject) => {
    expire = () => reject(new Error(texts.timeout));
  });
  expired.catch(() => {});
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
    expire();
  }, effectiveLimitMs(limitMs));
  try {
    // The abort alone would do where the platform honours it at once; the race makes the limit
    // hold whatever the network layer does with an aborted request.
    const reply = await Promise.race([fetchFn(address, { ...init, signal: controller.signal }), expired]);
    const bytes = await Promise.race([reply.arrayBuffer(), expired]);
    const bodiless = reply.status === 204 || reply.status === 205 || reply.status === 304;
    return new Response(bodiless ? null : bytes, { status: reply.status, statusText: reply.statusText, headers: reply.headers });
  } catch (failure) {
    if (timedOut) throw new Error(texts.timeout);
    if (texts.network === undefined) throw failure;
    throw new Error(texts.network, { cause: failure });
  } finally {
    clearTimeout(timer);
  }
}
