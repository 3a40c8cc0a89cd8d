import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { hostnameOf, probeService, testConnection } from "./probe";
import { installFakeFetch, reply, type FetchCall } from "./testing/fakeFetch";

const base = "https://svc.example";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("one probe of the service", () => {
  it.each([
    ["managedAi true", reply(200, { managedAi: true }), { ok: true }],
    ["managedAi false", reply(200, { managedAi: false, ecosystem: true }), { ok: true }],
    ["managedAi as the text false", reply(200, { managedAi: "false" }), { ok: false, reason: "blocked" }],
    ["an object without managedAi", reply(200, { ok: true }), { ok: false, reason: "blocked" }],
    ["a captive portal's page", reply(200, "<html><body>Sign in to the Wi-Fi</body></html>"), { ok: false, reason: "blocked" }],
    ["JSON null", reply(200, "null"), { ok: false, reason: "blocked" }],
    ["a 503", reply(503, { managedAi: true }), { ok: false, reason: "blocked" }],
    ["a refused connection", new TypeError("Could not connect to the server."), { ok: false, reason: "blocked" }],
    ["a platform time-out", new DOMException("timed out", "TimeoutError"), { ok: false, reason: "timeout" }],
  ])("reads %s", async (_, answer, result) => {
    const net = installFakeFetch(() => answer);
    expect(await probeService(base, fetch)).toEqual(result);
    expect(net.calls[0].url).toBe("https://svc.example/api/config");
    expect(net.calls[0].init.cache).toBe("no-store");
    expect(net.calls[0].headers).toEqual({});
  });
});

describe("testing the connection", () => {
  async function run(answer: (call: FetchCall, index: number) => Response | Error | DOMException | undefined) {
    const net = installFakeFetch((call) => answer(call, net.calls.length - 1));
    let result: unknown = null;
    void testConnection(base, fetch).then((value) => (result = value));
    return { net, result: () => result };
  }

  it("returns a success at once, after one request", async () => {
    const { net, result } = await run(() => reply(200, { managedAi: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(result()).toEqual({ ok: true });
    expect(net.calls).toHaveLength(1);
  });

  it("asks a second time 600 ms after a 503 and returns that answer", async () => {
    const { net, result } = await run((_, index) => (index === 0 ? reply(503) : reply(503)));
    await vi.advanceTimersByTimeAsync(600 - 1);
    expect(net.calls).toHaveLength(1);
    expect(result()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(net.calls).toHaveLength(2);
    expect(result()).toEqual({ ok: false, reason: "blocked" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(net.calls).toHaveLength(2);
  });

  it("returns the second answer when the retry gets through", async () => {
    const { net, result } = await run((_, index) => (index === 0 ? new TypeError("Load failed") : reply(200, { managedAi: false })));
    await vi.advanceTimersByTimeAsync(600);
    expect(net.calls).toHaveLength(2);
    expect(result()).toEqual({ ok: true });
  });

  it("gives a time-out after 8 s of silence and never retries it", async () => {
    const { net, result } = await run(() => undefined);
    await vi.advanceTimersByTimeAsync(8000 - 1);
    expect(result()).toBeNull();
    expect(net.calls[0].settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(result()).toEqual({ ok: false, reason: "timeout" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(net.calls).toHaveLength(1);
  });

  it("gives the retry its own 8 s", async () => {
    const { net, result } = await run((_, index) => (index === 0 ? reply(502) : undefined));
    await vi.advanceTimersByTimeAsync(600 + 8000 - 1);
    expect(result()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(result()).toEqual({ ok: false, reason: "timeout" });
    expect(net.calls).toHaveLength(2);
  });
});

describe("the host of an address", () => {
  it.each([
    ["https://kahve.nirab.app/menu?x=1", "kahve.nirab.app"],
    ["http://localhost:5173", "localhost"],
    ["kahve.nirab.app", ""],
    ["not a url", ""],
    ["", ""],
  ])("of %s is %s", (address, host) => {
    expect(hostnameOf(address)).toBe(host);
  });
});
