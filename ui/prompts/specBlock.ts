// The machine-readable part of a spec: one fenced JSON object at the end of the Markdown that the
// agent writes, read to decide how a product is built. Nothing here throws: a missing block,
// invalid JSON or a wrong type all read as the defaults, i.e. a static product without a backend.

import { clipWithin, cutText } from "../shell/text";

export const archetypes = ["saas", "marketplace", "booking", "social", "content", "game", "landing", "other"] as const;
export type Archetype = (typeof archetypes)[number];

export type Feasibility = "full" | "partial" | "no";

export interface SpecFlags {
  backend: boolean;
  entities: string[];
  storage: boolean;
  payments: boolean;
  archetype: Archetype;
  pwa: boolean;
  multiplayer: boolean;
  admin: boolean;
  adminEmail: string;
}

export interface AuthNeeds {
  anonymous: boolean;
}

export interface Feature {
  name: string;
  status: "done" | "planned";
}

type JsonObject = Record<string, unknown>;

const specKeys = new Set([
  "backend",
  "entities",
  "storage",
  "payments",
  "archetype",
  "pwa",
  "multiplayer",
  "admin",
  "adminEmail",
  "auth",
  "plan",
  "feasibility",
  "feasibilityNote",
]);

const maxEntities = 20;
const maxPlanSteps = 8;
const maxPlanStepLength = 140;
const maxFeasibilityNote = 400;
const maxFeatures = 40;
const maxFeatureName = 120;
const adminEmailPattern = /^[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,}$/;

function fencedBlocks(text: string): { whole: string; body: string }[] {
  const fence = /```(?:json)?\s*([\s\S]*?)```/g;
  return [...text.matchAll(fence)].map((match) => ({ whole: match[0], body: match[1] }));
}

function parseObject(body: string): JsonObject | null {
  try {
    const value: unknown = JSON.parse(body);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;
  } catch {
    return null;
  }
}

function isSpecObject(value: JsonObject | null): value is JsonObject {
  if (!value || typeof value.backend !== "boolean") return false;
  return Object.keys(value).every((key) => specKeys.has(key));
}

function isFeaturesObject(value: JsonObject | null): value is JsonObject {
  if (!value) return false;
  const keys = Object.keys(value);
  return keys.length === 1 && keys[0] === "features" && Array.isArray(value.features);
}

function lastBlockWhere(text: string, accept: (value: JsonObject | null) => value is JsonObject): JsonObject | null {
  const blocks = fencedBlocks(text);
  for (let i = blocks.length - 1; i >= 0; i--) {
    const value = parseObject(blocks[i].body);
    if (accept(value)) return value;
  }
  return null;
}

function textItems(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

export function findSpecBlock(text: string): JsonObject | null {
  return lastBlockWhere(text, isSpecObject);
}

export function stripSpecBlocks(text: string): string {
  let result = text;
  for (const block of fencedBlocks(text)) {
    const value = parseObject(block.body);
    if (isSpecObject(value) || isFeaturesObject(value)) result = result.replace(block.whole, "");
  }
  return result.trim();
}

function archetypeOf(value: unknown): Archetype {
  return (archetypes as readonly unknown[]).includes(value) ? (value as Archetype) : "other";
}

export function parseSpecFlags(spec: string): SpecFlags {
  const block = findSpecBlock(spec);
  if (!block) {
    return {
      backend: false,
      entities: [],
      storage: false,
      payments: false,
      archetype: "other",
      pwa: false,
      multiplayer: false,
      admin: false,
      adminEmail: "",
    };
  }
  const backend = block.backend === true;
  const archetype = archetypeOf(block.archetype);
  const admin = backend && block.admin === true;
  let adminEmail = "";
  if (admin && typeof block.adminEmail === "string") {
    const candidate = block.adminEmail.trim().toLowerCase();
    if (adminEmailPattern.test(candidate)) adminEmail = candidate;
  }
  return {
    backend,
    entities: textItems(block.entities).slice(0, maxEntities),
    storage: backend && block.storage === true,
    payments: backend && block.payments === true,
    archetype,
    pwa: block.pwa === true,
    multiplayer: backend && archetype === "game" && block.multiplayer === true,
    admin,
    adminEmail,
  };
}

export function parseAuthNeeds(spec: string): AuthNeeds {
  const block = findSpecBlock(spec);
  if (!block || block.backend !== true) return { anonymous: false };
  const multiplayerGame = block.archetype === "game" && block.multiplayer === true;
  return { anonymous: multiplayerGame || textItems(block.auth).includes("anonymous") };
}

export function parsePlan(spec: string): string[] {
  const block = findSpecBlock(spec);
  if (!block) return [];
  return textItems(block.plan)
    .map((step) => step.trim())
    .filter((step) => step.length > 0)
    .slice(0, maxPlanSteps)
    .map((step) => clipWithin(step, maxPlanStepLength));
}

export function parseFeasibility(spec: string): { feasibility: Feasibility; note: string } {
  const block = findSpecBlock(spec);
  const raw = block?.feasibility;
  const feasibility: Feasibility = raw === "partial" || raw === "no" ? raw : "full";
  if (feasibility === "full" || typeof block?.feasibilityNote !== "string") return { feasibility, note: "" };
  return { feasibility, note: clipWithin(block.feasibilityNote.trim(), maxFeasibilityNote) };
}

export function parseFeatures(text: string): Feature[] | null {
  const block = lastBlockWhere(text, isFeaturesObject);
  if (!block) return null;
  const features: Feature[] = [];
  for (const item of block.features as unknown[]) {
    if (typeof item !== "object" || item === null) continue;
    const { name, status } = item as JsonObject;
    if (typeof name !== "string") continue;
    const trimmed = name.trim();
    if (!trimmed) continue;
    features.push({ name: cutText(trimmed, maxFeatureName), status: status === "planned" ? "planned" : "done" });
    if (features.length === maxFeatures) break;
  }
  return features;
}
