// Tells a run that was stuck writing the same thing over and over from a run that simply needed
// more turns. It never stops a run; it is asked only after the agent hit its turn limit.

import type { LoopDetail } from "./runTypes";

export const loopMinEvents = 24;
export const loopRepeatCount = 5;

// djb2 over UTF-16 code units, kept as a signed 32-bit value at every step.
export function djb2Hash(text: string): number {
  return djb2Continue(5381, text);
}

// The hash of a longer text from the hash of its beginning, so joined texts need not be built.
function djb2Continue(start: number, text: string): number {
  let hash = start;
  for (let i = 0; i < text.length; i++) hash = (hash * 33 + text.charCodeAt(i)) | 0;
  return hash;
}

const nulCode = 0;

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

// The fingerprint of each file write in an assistant event, in order: what was written where.
function visitWriteFingerprints(event: unknown, visit: (fingerprint: number) => void): void {
  if (!isObject(event) || event.type !== "assistant") return;
  const message = event.message;
  if (!isObject(message) || !Array.isArray(message.content)) return;
  for (const block of message.content) {
    if (!isObject(block) || block.type !== "tool_use") continue;
    if (block.name !== "Write" && block.name !== "Edit" && block.name !== "MultiEdit") continue;
    const input = isObject(block.input) ? block.input : {};
    const path = text(input.file_path) ?? text(input.path) ?? "";
    let content: number;
    if (typeof input.content === "string") content = djb2Hash(input.content);
    else if (Array.isArray(input.edits)) content = djb2Hash(JSON.stringify(input.edits));
    else {
      // The hash of old + NUL + new.
      const old = djb2Continue(5381, text(input.old_string) ?? "");
      content = djb2Continue((old * 33 + nulCode) | 0, text(input.new_string) ?? "");
    }
    visit(combineHashes(djb2Hash(path), content));
  }
}

export function writeFingerprints(event: unknown): number[] {
  const prints: number[] = [];
  visitWriteFingerprints(event, (fingerprint) => prints.push(fingerprint));
  return prints;
}

// How often each fingerprint was seen, in first-seen order. A long run writes thousands of
// distinct files and contents; an open-addressed table of 32-bit keys counts them without a
// boxed number or a map entry per write.
class FingerprintCounts {
  private slots = new Int32Array(256); // entry index + 1; 0 is a free slot
  private keys = new Int32Array(128);
  private counts = new Int32Array(128);
  size = 0;

  add(fingerprint: number): void {
    const mask = this.slots.length - 1;
    let slot = Math.imul(fingerprint, 0x9e3779b1) & mask;
    for (;;) {
      const entry = this.slots[slot];
      if (entry === 0) break;
      if (this.keys[entry - 1] === fingerprint) {
        this.counts[entry - 1] += 1;
        return;
      }
      slot = (slot + 1) & mask;
    }
    if (this.size === this.keys.length) {
      this.keys = grown(this.keys);
      this.counts = grown(this.counts);
    }
    this.keys[this.size] = fingerprint;
    this.counts[this.size] = 1;
    this.size += 1;
    this.slots[slot] = this.size;
    if (this.size * 2 > this.slots.length) this.rehash();
  }

  // The fingerprint seen most often and its count; the one seen first wins a tie.
  most(): { fingerprint: number; count: number } | null {
    let best = -1;
    for (let i = 0; i < this.size; i++) if (best < 0 || this.counts[i] > this.counts[best]) best = i;
    return best < 0 ? null : { fingerprint: this.keys[best], count: this.counts[best] };
  }

  private rehash(): void {
    this.slots = new Int32Array(this.slots.length * 2);
    const mask = this.slots.length - 1;
    for (let i = 0; i < this.size; i++) {
      let slot = Math.imul(this.keys[i], 0x9e3779b1) & mask;
      while (this.slots[slot] !== 0) slot = (slot + 1) & mask;
      this.slots[slot] = i + 1;
    }
  }
}

function grown(values: Int32Array<ArrayBuffer>): Int32Array<ArrayBuffer> {
  const larger = new Int32Array(values.length * 2);
  larger.set(values);
  return larger;
}

export class LoopDetector {
  private events = 0;
  private readonly counts = new FingerprintCounts();

  // `fingerprint` is a signed 32-bit value, as every fingerprint above is.
  push(fingerprint: number): void {
    this.events += 1;
    this.counts.add(fingerprint);
  }

  private readonly pushOne = (fingerprint: number) => this.push(fingerprint);

  pushEvent(event: unknown): void {
    visitWriteFingerprints(event, this.pushOne);
  }

  get writeCount(): number {
    return this.events;
  }

  looksStuck(): LoopDetail | null {
    if (this.events < loopMinEvents) return null;
    const most = this.counts.most();
    if (most === null || most.count < loopRepeatCount) return null;
    return { reason: "loop", fp: most.fingerprint, repeatCount: most.count };
  }
}
