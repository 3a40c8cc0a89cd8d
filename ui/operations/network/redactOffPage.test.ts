// Where the texts of a snapshot are blanked: on a thread of their own when one can be started,
// in the page otherwise, with the same result either way.

import { afterEach, describe, expect, it, vi } from "vitest";

import { lastRedactionThread, redactTextsOffPage } from "./redactOffPage";

const texts = ["API_KEY = abc123", "name=shop", "smtp_pwd=m4il pw"];
const blanked = ["API_KEY = [redacted]", "name=shop", "smtp_pwd=[redacted]"];

// A worker that answers as the real one does (by running the same module's work), or fails.
function workerThat(behaviour: "answers" | "fails" | "cannot start") {
  const made: { url: string; ended: boolean }[] = [];
  class StandIn {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
    private record: { url: string; ended: boolean };
    constructor(url: URL) {
      if (behaviour === "cannot start") throw new Error("no workers here");
      this.record = { url: String(url), ended: false };
      made.push(this.record);
    }
    postMessage(message: { texts: string[] }) {
      setTimeout(() => {
        if (behaviour === "fails") this.onerror?.({ message: "worker script failed", preventDefault() {} });
        else this.onmessage?.({ data: { texts: message.texts.map((text) => `worker:${text}`) } });
      });
    }
    terminate() {
      this.record.ended = true;
    }
  }
  vi.stubGlobal("Worker", StandIn);
  return made;
}

afterEach(() => vi.unstubAllGlobals());

describe("redacting a snapshot's texts", () => {
  it("hands them to a worker of the redaction's own, in order, and ends it", async () => {
    const made = workerThat("answers");
    expect(await redactTextsOffPage(texts)).toEqual(texts.map((text) => `worker:${text}`));
    expect(lastRedactionThread()).toBe("worker");
    expect(made).toHaveLength(1);
    expect(new URL(made[0].url).pathname).toMatch(/\/redactWorker\.ts$/);
    expect(made[0].ended).toBe(true);
  });

  it.each(["fails", "cannot start"] as const)("blanks them in the page where the worker %s", async (behaviour) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    workerThat(behaviour);
    expect(await redactTextsOffPage(texts)).toEqual(blanked);
    expect(lastRedactionThread()).toBe("page");
    expect(warn).toHaveBeenCalledTimes(behaviour === "fails" ? 1 : 0);
  });

  it("blanks them in the page where there are no workers, and starts none for no texts", async () => {
    vi.stubGlobal("Worker", undefined);
    expect(await redactTextsOffPage(texts)).toEqual(blanked);
    expect(lastRedactionThread()).toBe("page");
    const made = workerThat("answers");
    expect(await redactTextsOffPage([])).toEqual([]);
    expect(made).toEqual([]);
  });
});
