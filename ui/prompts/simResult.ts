// What an investor simulation answers, once read: its findings, cruxes and readiness note, and
// the counts the history keeps. The build store holds these shapes; the simulation reads them
// out of the agent's JSON.

import type { SimPersona } from "./simPrompt";

export const simSeverities = ["red_flag", "weak", "question"] as const;
export const simAreas = ["business_model", "pricing", "market", "traction", "team", "product", "terms"] as const;
export const simFixables = ["regenerate_bc", "regenerate_pricing", "product_iterate", "manual"] as const;
export const simEnums = { severity: simSeverities, area: simAreas, fixable: simFixables } as const;

export type SimSeverity = (typeof simSeverities)[number];
export type SimArea = (typeof simAreas)[number];
export type SimFixable = (typeof simFixables)[number];

export interface SimFinding {
  id: string;
  severity: SimSeverity;
  area: SimArea;
  title: string;
  detail: string;
  whatAVCAsks: string;
  fixable: SimFixable;
}

export interface SimResult {
  persona: SimPersona;
  findings: SimFinding[];
  cruxes: string[];
  readinessNote: string;
  costUsd: number;
}

export interface SimHistoryEntry {
  red_flag: number;
  weak: number;
  question: number;
  cruxes: number;
  persona: SimPersona;
  at: number;
}
