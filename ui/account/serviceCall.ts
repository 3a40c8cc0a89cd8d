// Every request to the product's web service leaves through `serviceCall`: the address is the
// service base, "/api/" and the path; the token travels in `x-api-key` (the configuration query
// alone goes without it, with no headers at all); and one time limit covers the reply's headers
// and its whole body. A service that accepts and never answers, or drips its answer, therefore
// ends every call within its limit, and the spinner, poll, sync or drain behind it goes on.
//
// The reply comes back fully read. A call that ran out of time throws `serviceTimeoutCode`
// unless the caller names its own codes; any other failure throws the platform's own text (the
// error table reads it as an unreachable server) unless the caller names its network code.

import { fetchWithin, type RequestFailureTexts } from "../shell/timedFetch";
import { serviceApiUrl } from "./service";

export const serviceTimeoutMs = 30_000;
export const serviceTimeoutCode = "service-timeout";
export const serviceAuthRequiredCode = "nirab-auth-required";

export interface ServiceCall {
  method?: "GET" | "POST" | "PATCH" | "DELETE";
  // Sent as the body, with the content type application/json.
  json?: unknown;
  // Further headers; they win on a clash.
  headers?: Record<string, string>;
  // The service token. Without one the call fails before anything is sent, with `missingToken`.
  token?: string | null;
  missingToken?: string;
  // The configuration query: no token and no headers at all.
  anonymous?: boolean;
  timeoutMs?: number;
  texts?: RequestFailureTexts;
  // Another service origin than the configured one (the connection test may be pointed at one).
  base?: string;
  cache?: RequestCache;
  fetchFn?: typeof fetch;
}

function addressOf(path: string, base?: string): string {
  if (base === undefined) return serviceApiUrl(path);
  return `${base.replace(/\/+$/, "")}/api/${path.replace(/^\/+/, "")}`;
}

function headersOf(call: ServiceCall): Record<string, string> {
  if (call.anonymous) return {};
  const token = call.token;
  if (typeof token !== "string" || token === "") throw new Error(call.missingToken ?? serviceAuthRequiredCode);
  return {
    "x-api-key": token,
    ...(call.json !== undefined ? { "content-type": "application/json" } : {}),
    ...call.headers,
  };
}

export function serviceCall(path: string, call: ServiceCall = {}): Promise<Response> {
  let headers: Record<string, string>;
  try {
    headers = headersOf(call);
  } catch (failure) {
    return Promise.reject(failure);
  }
  const init: RequestInit = { method: call.method ?? "GET", headers };
  if (call.json !== undefined) init.body = JSON.stringify(call.json);
  if (call.cache !== undefined) init.cache = call.cache;
  return fetchWithin(
    addressOf(path, call.base),
    init,
    call.timeoutMs ?? serviceTimeoutMs,
    call.texts ?? { timeout: serviceTimeoutCode },
    call.fetchFn,
  );
}
