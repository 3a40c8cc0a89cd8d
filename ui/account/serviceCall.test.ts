import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge, uninstallFakeBridge } from "../shell/testing/fakeBridge";
import { installFakeFetch, reply } from "./testing/fakeFetch";
import { serviceCall } from "./serviceCall";

beforeEach(() => {
  installFakeBridge({ config: { serviceBaseUrl: "https://svc.example/" } });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  uninstallFakeBridge();
});

describe("a call to the web service", () => {
  it.each([
    ["a read with the token", "account/balance", { token: "tok-1" }, "GET", { "x-api-key": "tok-1" }, null],
    ["a post of JSON", "/projects/sync", { method: "POST" as const, token: "tok-1", json: { full: true } }, "POST", { "x-api-key": "tok-1", "content-type": "application/json" }, '{"full":true}'],
    ["a post without a body", "account/revoke", { method: "POST" as const, token: "tok-1" }, "POST", { "x-api-key": "tok-1" }, null],
    ["a read with a further header", "backend/checkup?clientId=c%201", { token: "tok-1", headers: { "content-type": "application/json" } }, "GET", { "x-api-key": "tok-1", "content-type": "application/json" }, null],
    ["the configuration query", "config", { anonymous: true, token: "tok-1" }, "GET", {}, null],
  ])("sends %s under /api/ of the service base", async (_, path, call, method, headers, body) => {
    const net = installFakeFetch(() => reply(200, { ok: true }));
    const answer = await serviceCall(path, call);
    expect(await answer.json()).toEqual({ ok: true });
    expect(net.calls[0]).toMatchObject({ url: `https://svc.example/api/${path.replace(/^\//, "")}`, method, headers, body });
  });

  it("goes to another origin when given one", async () => {
    const net = installFakeFetch(() => reply(200, {}));
    await serviceCall("config", { anonymous: true, base: "http://127.0.0.1:9/", cache: "no-store" });
    expect(net.calls[0].url).toBe("http://127.0.0.1:9/api/config");
    expect(net.calls[0].init.cache).toBe("no-store");
  });

  it.each([
    ["no token", {}, "nirab-auth-required"],
    ["an empty token", { token: "" }, "nirab-auth-required"],
    ["no token, with the caller's own text", { token: null, missingToken: "Nirab token yok" }, "Nirab token yok"],
  ])("sends nothing with %s", async (_, call, text) => {
    const net = installFakeFetch(() => reply(200, {}));
    await expect(serviceCall("account/balance", call)).rejects.toThrow(text);
    expect(net.calls).toEqual([]);
  });

  it("ends a silent service at 30 s with its time-out code, and hands a failure of the platform on as it came", async () => {
    vi.useFakeTimers();
    const net = installFakeFetch();
    const outcome = serviceCall("account/balance", { token: "tok-1" }).catch((failure: Error) => failure.message);
    await vi.advanceTimersByTimeAsync(30_000 - 1);
    expect(net.calls[0].settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe("service-timeout");

    installFakeFetch(() => new TypeError("Load failed"));
    await expect(serviceCall("account/balance", { token: "tok-1" })).rejects.toThrow(new TypeError("Load failed"));
  });

  it("throws the caller's own codes and takes its limit", async () => {
    vi.useFakeTimers();
    installFakeFetch();
    const texts = { timeout: "grant-timeout", network: "grant-network" };
    const outcome = serviceCall("investor/grants", { token: "tok-1", timeoutMs: 500, texts }).catch((failure: Error) => failure.message);
    await vi.advanceTimersByTimeAsync(500);
    expect(await outcome).toBe("grant-timeout");
    installFakeFetch(() => new TypeError("Load failed"));
    await expect(serviceCall("investor/grants", { token: "tok-1", texts })).rejects.toThrow("grant-network");
  });

  it("holds every limit to the test setting when one is given", async () => {
    installFakeBridge({ config: { serviceBaseUrl: "https://svc.example", testRequestLimitMs: 250 } });
    vi.useFakeTimers();
    installFakeFetch();
    const outcome = serviceCall("backend/export", { token: "tok-1", timeoutMs: 180_000 }).catch((failure: Error) => failure.message);
    await vi.advanceTimersByTimeAsync(250);
    expect(await outcome).toBe("service-timeout");
  });
});
