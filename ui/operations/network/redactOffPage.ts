// Blanks the secrets of many texts (a code snapshot's files) on a thread of their own, so that a
// large product's redaction never holds up the page. One worker for each batch, ended with it.
// Where no worker can be started (a page without them), the texts are blanked in the page.

import { redactSecrets } from "./redact";

export type RedactionThread = "worker" | "page";

// Which thread did the last batch, for the end-to-end suite.
let lastThread: RedactionThread | null = null;
export function lastRedactionThread(): RedactionThread | null {
  return lastThread;
}

function inWorker(texts: string[]): Promise<string[]> | null {
  if (typeof Worker === "undefined") return null;
  let worker: Worker;
  try {
    worker = new Worker(new URL("./redactWorker.ts", import.meta.url), { type: "module", name: "redaction" });
  } catch {
    return null;
  }
  return new Promise<string[]>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<{ texts: string[] }>) => {
      worker.terminate();
      resolve(event.data.texts);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(new Error(event.message || "the redaction's thread could not start"));
    };
    worker.postMessage({ texts });
  });
}

export async function redactTextsOffPage(texts: string[]): Promise<string[]> {
  if (texts.length === 0) return [];
  const running = inWorker(texts);
  if (running) {
    try {
      const redacted = await running;
      lastThread = "worker";
      return redacted;
    } catch (failure) {
      console.warn("[nirab] the redaction's thread failed; redacting in the page:", failure);
    }
  }
  lastThread = "page";
  return texts.map((text) => redactSecrets(text));
}
