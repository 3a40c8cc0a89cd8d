import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAuthState, useAuthStore } from "../account/authStore";
import { usePreferencesStore } from "../shell/preferences/store";
import { buildLoopReport, durationBucket, reportLoopTelemetry } from "./loopTelemetry";
import type { AgentRunResult } from "./runTypes";
import { installFakeBridge, uninstallFakeBridge } from "../shell/testing/fakeBridge";

const stuck: AgentRunResult = {
  ok: false,
  text: "",
  raw: "",
  durationMs: 400_000,
  error: "claude-stuck-loop",
  loopDetail: { reason: "loop", fp: -1546002248, repeatCount: 5 },
};

function consent(value: boolean) {
  usePreferencesStore.getState().setTelemetryConsent(value);
}

beforeEach(() => {
  installFakeBridge({ config: { serviceBaseUrl: "https://svc.example/" } });
  useAuthStore.setState(initialAuthState());
  consent(false);
});
afterEach(() => {
  uninstallFakeBridge();
  vi.unstubAllGlobals();
});

describe("the loop report", () => {
  it.each([
    [Number.NaN, "lt1m"],
    [59_999, "lt1m"],
    [60_000, "1to5m"],
    [299_999, "1to5m"],
    [300_000, "5to15m"],
    [900_000, "gt15m"],
  ])("a run of %s ms falls in %s", (ms, bucket) => {
    expect(durationBucket(ms)).toBe(bucket);
  });

  it("holds only counts and the fingerprint, in a fixed key order", () => {
    const report = buildLoopReport({ ...stuck, loopDetail: { reason: "loop", fp: 12.9, repeatCount: 5.7 } }, "iterate", -3);
    expect(JSON.stringify(report)).toBe('{"reason":"loop","fp":12,"repeatCount":5,"passes":0,"durationBucket":"5to15m","phase":"iterate"}');
    expect(buildLoopReport({ ...stuck, loopDetail: { reason: "loop", fp: Number.POSITIVE_INFINITY, repeatCount: Number.NaN } }, "scaffold", 1e300))
      .toMatchObject({ fp: 0, repeatCount: 0, passes: Number.MAX_SAFE_INTEGER });
    expect(buildLoopReport({ ...stuck, loopDetail: undefined }, "scaffold", 1)).toBeNull();
  });

  it("is posted with the token and consent only", async () => {
    const fetchMock = vi.fn(async () => new Response("{}"));
    vi.stubGlobal("fetch", fetchMock);
    await reportLoopTelemetry(stuck, "scaffold", 3);
    consent(true);
    await reportLoopTelemetry(stuck, "scaffold", 3);
    expect(fetchMock).not.toHaveBeenCalled();

    useAuthStore.setState({ nirabToken: "tok-abcdef" });
    consent(false);
    await reportLoopTelemetry(stuck, "scaffold", 3);
    expect(fetchMock).not.toHaveBeenCalled();

    consent(true);
    await reportLoopTelemetry(stuck, "scaffold", 3);
    expect(fetchMock).toHaveBeenCalledWith("https://svc.example/api/telemetry/loop", {
      method: "POST",
      headers: { "x-api-key": "tok-abcdef", "content-type": "application/json" },
      body: '{"reason":"loop","fp":-1546002248,"repeatCount":5,"passes":3,"durationBucket":"5to15m","phase":"scaffold"}',
      signal: expect.any(AbortSignal),
    });
  });

  it("swallows every failure", async () => {
    consent(true);
    useAuthStore.setState({ nirabToken: "tok-abcdef" });
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("Load failed"))));
    await expect(reportLoopTelemetry(stuck, "scaffold", 1)).resolves.toBeUndefined();
  });
});
