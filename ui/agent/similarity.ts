// Small helpers of the spec run: whether a request repeats an earlier product, a fresh run id,
// and the interface language for actions that start without a screen.

import { i18n } from "../i18n";
import type { ProjectRecord } from "../projects/projectsStore";

export interface SimilarProject {
  id: string;
  idea: string;
  score: number;
}

export const similarityThreshold = 0.3;

// Lower case, every run of characters that are neither letters nor digits (any script) one
// blank, trimmed.
export function normaliseForSimilarity(text: string): string {
  return text.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, " ").trim();
}

export function trigrams(text: string): Set<string> {
  const normalised = normaliseForSimilarity(text);
  const grams = new Set<string>();
  if (normalised === "") return grams;
  const padded = `  ${normalised} `;
  // Slices by code point, so that a letter outside the basic plane is never split.
  const points = Array.from(padded);
  for (let i = 0; i + 3 <= points.length; i++) grams.add(points.slice(i, i + 3).join(""));
  return grams;
}

// The Jaccard index of the two trigram sets; 0 when either is empty.
export function similarityScore(a: string, b: string): number {
  const first = trigrams(a);
  const second = trigrams(b);
  if (first.size === 0 || second.size === 0) return 0;
  let shared = 0;
  for (const gram of first) if (second.has(gram)) shared += 1;
  return shared / (first.size + second.size - shared);
}

// Products in store order (newest first); a later one replaces the kept one only with a strictly
// higher score, so the newer of two equal matches is offered.
export function findSimilarProject(
  request: string,
  projects: readonly Pick<ProjectRecord, "id" | "idea">[],
  threshold = similarityThreshold,
): SimilarProject | null {
  let best: SimilarProject | null = null;
  for (const project of projects) {
    if (!project.idea) continue;
    const score = similarityScore(request, project.idea);
    if (score >= threshold && (best === null || score > best.score)) best = { id: project.id, idea: project.idea, score };
  }
  return best;
}

function randomBase36(length: number): string {
  let text = "";
  while (text.length < length) text += Math.floor(Math.random() * 36).toString(36);
  return text;
}

export function newClientId(): string {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `${Date.now().toString(36)}-${randomBase36(8)}`;
}

export function currentLang(): "tr" | "en" {
  const language = i18n.language ?? "";
  return language.startsWith("en") ? "en" : "tr";
}
