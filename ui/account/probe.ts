// "Test connection" on the error screen: can this computer reach the service at all? Security
// software, a work or school network or a VPN often block an unfamiliar desktop program silently,
// and a captive portal answers with a page of its own, so only the service's own configuration
// reply counts as reachable.

import { serviceBaseUrl } from "./service";
import { serviceCall } from "./serviceCall";

// The configuration query's endpoint, asked here without the token.
export const configProbePath = "/api/config";
export const probeTimeoutMs = 8000;
export const probeRetryDelayMs = 600;

export type ProbeResult = { ok: true } | { ok: false; reason: "timeout" | "blocked" };

type Fetch = typeof fetch;

const probeTimedOut = "probe-timeout";

export async function probeService(base: string, fetchFn?: Fetch): Promise<ProbeResult> {
  try {
    const response = await serviceCall("config", {
      anonymous: true,
      base,
      cache: "no-store",
      timeoutMs: probeTimeoutMs,
      texts: { timeout: probeTimedOut },
      fetchFn,
    });
    if (response.status < 200 || response.status > 299) return { ok: false, reason: "blocked" };
    const body: unknown = await response.json().catch(() => null);
    const reachable = !!body && typeof body === "object" && typeof (body as Record<string, unknown>).managedAi === "boolean";
    return reachable ? { ok: true } : { ok: false, reason: "blocked" };
  } catch (error) {
    return { ok: false, reason: isTimeout(error) ? "timeout" : "blocked" };
  }
}

// The probe's own limit, or the platform's time-out.
function isTimeout(error: unknown): boolean {
  if (error instanceof Error && error.message === probeTimedOut) return true;
  const name = (error as { name?: unknown } | null)?.name;
  return name === "AbortError" || name === "TimeoutError";
}

// A time-out is never retried (it already took 8 s); any other failure once, 600 ms later.
export async function testConnection(base: string = serviceBaseUrl(), fetchFn?: Fetch): Promise<ProbeResult> {
  const first = await probeService(base, fetchFn);
  if (first.ok || first.reason === "timeout") return first;
  await new Promise((resolve) => setTimeout(resolve, probeRetryDelayMs));
  return probeService(base, fetchFn);
}

// The host of an address, for the workspace's warnings; "" when there is none to name.
export function hostnameOf(address: string): string {
  if (!address) return "";
  try {
    return new URL(address).hostname;
  } catch {
    return "";
  }
}
