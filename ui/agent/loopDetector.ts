// Tells a run that was stuck writing the same thing over and over from a run that simply needed
// more turns. It never stops a run; it is asked only after the agent hit its turn limit.

import type { LoopDetail } from "./runTypes";

export const loopMinEvents = 24;
export const loopRepeatCount = 5;

// djb2 over UTF-16 code units, kept as a signed 32-bit value at every step.
export function djb2Hash(text: string): number {
  let hash = 5381;
  for (let i = 0; i < text.length; i++) hash = (hash * 33 + text.charCodeAt(i)) | 0;
  return hash;
}

export function combineHashes(pathHash: number, contentHash: number): number {
  return (pathHash * 31 + contentHash) | 0;
}

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

// One fingerprint per file write in an assistant event: what was written where.
export function writeFingerprints(event: unknown): number[] {
  if (!isObject(event) || event.type !== "assistant") return [];
  const message = event.message;
  if (!isObject(message) || !Array.isArray(message.content)) return [];
  const prints: number[] = [];
  for (const block of message.content) {
    if (!isObject(block) || block.type !== "tool_use") continue;
    if (block.name !== "Write" && block.name !== "Edit" && block.name !== "MultiEdit") continue;
    const input = isObject(block.input) ? block.input : {};
    const path = text(input.file_path) ?? text(input.path) ?? "";
    let content: string;
    if (typeof input.content === "string") content = input.content;
    else if (Array.isArray(input.edits)) content = JSON.stringify(input.edits);
    else content = (text(input.old_string) ?? "") + "\u0000" + (text(input.new_string) ?? "");
    prints.push(combineHashes(djb2Hash(path), djb2Hash(content)));
  }
  return prints;
}

export class LoopDetector {
  private events = 0;
  // Insertion order is first-seen order, which breaks ties.
  private readonly counts = new Map<number, number>();

  push(fingerprint: number): void {
    this.events += 1;
    this.counts.set(fingerprint, (this.counts.get(fingerprint) ?? 0) + 1);
  }

  pushEvent(event: unknown): void {
    for (const fingerprint of writeFingerprints(event)) this.push(fingerprint);
  }

  get writeCount(): number {
    return this.events;
  }

  looksStuck(): LoopDetail | null {
    if (this.events < loopMinEvents) return null;
    let best: number | null = null;
    let bestCount = 0;
    for (const [fingerprint, count] of this.counts)
      if (count > bestCount) {
        best = fingerprint;
        bestCount = count;
      }
    if (best === null || bestCount < loopRepeatCount) return null;
    return { reason: "loop", fp: best, repeatCount: bestCount };
  }
}
