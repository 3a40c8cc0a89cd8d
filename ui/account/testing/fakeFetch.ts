// A stand-in for the page's fetch in interface tests: every call is recorded and stays pending
// until the test answers it, unless `auto` answers it at once. An aborted call rejects the way the
// platform's fetch does, with an "AbortError".
//
//   const net = installFakeFetch();
//   void fetchBalance();
//   net.calls[0].respond(200, { balanceMicros: 5 });
//
// The caller's afterEach runs `vi.unstubAllGlobals()`.

import { vi } from "vitest";

export interface FetchCall {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | null;
  init: RequestInit;
  settled: boolean;
  respond(status: number, body?: unknown, headers?: Record<string, string>): void;
  fail(error?: unknown): void;
  json(): unknown;
}

// A Response answers the call; anything else (an Error, a DOMException) makes it fail.
export type AutoAnswer = (call: FetchCall) => Response | Error | DOMException | undefined;

export function reply(status: number, body?: unknown, headers: Record<string, string> = {}): Response {
  const text = body === undefined ? null : typeof body === "string" ? body : JSON.stringify(body);
  const type = typeof body === "string" ? "text/html" : "application/json";
  return new Response(status === 204 ? null : text, { status, headers: { "content-type": type, ...headers } });
}

export function installFakeFetch(auto?: AutoAnswer) {
  const calls: FetchCall[] = [];
  const fetchMock = vi.fn((input: RequestInfo | URL, init: RequestInit = {}) => {
    return new Promise<Response>((resolve, reject) => {
      const headers: Record<string, string> = {};
      new Headers(init.headers).forEach((value, key) => (headers[key] = value));
      const call: FetchCall = {
        url: String(input),
        method: (init.method ?? "GET").toUpperCase(),
        headers,
        body: typeof init.body === "string" ? init.body : null,
        init,
        settled: false,
        respond(status, body, extra) {
          if (call.settled) return;
          call.settled = true;
          resolve(reply(status, body, extra));
        },
        fail(error = new TypeError("Load failed")) {
          if (call.settled) return;
          call.settled = true;
          reject(error);
        },
        json: () => (call.body === null ? null : JSON.parse(call.body)),
      };
      calls.push(call);
      init.signal?.addEventListener("abort", () => call.fail(new DOMException("The operation was aborted.", "AbortError")));
      const answer = auto?.(call);
      if (answer instanceof Response) {
        call.settled = true;
        resolve(answer);
      } else if (answer !== undefined) call.fail(answer);
    });
  });
  vi.stubGlobal("fetch", fetchMock);
  return { calls, fetch: fetchMock, pending: () => calls.filter((call) => !call.settled) };
}
