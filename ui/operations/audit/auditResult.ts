// What the audit run's answer becomes. The answer is the agent's reading of somebody else's
// repository, so every text in it may quote a secret it found there, or a file name whose
// characters act rather than show: each one passes the redaction and the escaping before
// anything can show or write it.

import { redactSecrets } from "../network/redact";
import { inertText } from "./repoText";

export const auditGates = ["spec", "architecture", "tests", "review", "observability"] as const;
export type AuditGate = (typeof auditGates)[number];
export type GateStatus = "present" | "partial" | "missing";
export type Maturity = "prototype" | "mvp" | "production" | "unknown";

export interface GateEntry {
  gate: AuditGate;
  status: GateStatus;
  note: string;
}

export interface AuditResult {
  summary: string;
  stack: string[];
  present: string[];
  missing: string[];
  risks: string[];
  maturity: Maturity;
  gates: GateEntry[];
}

export const auditListLimit = 20;

// The mark of a gate's status, on the screen and in the report alike.
export const gateMarks: Record<GateStatus, string> = { present: "✓", partial: "~", missing: "✗" };

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function findingText(text: string): string {
  return inertText(redactSecrets(text));
}

function textList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item): item is string => typeof item === "string")
    .map((item) => findingText(item))
    .slice(0, auditListLimit);
}

export function parseAuditGates(value: unknown): GateEntry[] {
  const found = new Map<AuditGate, GateEntry>();
  if (Array.isArray(value)) {
    for (const item of value) {
      if (!isObject(item) || !(auditGates as readonly unknown[]).includes(item.gate)) continue;
      const gate = item.gate as AuditGate;
      const status: GateStatus = item.status === "present" || item.status === "partial" ? item.status : "missing";
      found.set(gate, { gate, status, note: typeof item.note === "string" ? findingText(item.note) : "" });
    }
  }
  return auditGates.map((gate) => found.get(gate) ?? { gate, status: "missing", note: "" });
}

export function emptyAuditResult(): AuditResult {
  return { summary: "", stack: [], present: [], missing: [], risks: [], maturity: "unknown", gates: parseAuditGates(null) };
}

// The answer may wrap its object in prose or a code fence: the span from the first "{" to the
// last "}" is read.
export function parseAuditResult(text: string): AuditResult {
  const result = emptyAuditResult();
  const start = text.indexOf("{");
  const end = text.lastIndexOf("}");
  if (start < 0 || end < start) return result;
  let value: unknown;
  try {
    value = JSON.parse(text.slice(start, end + 1));
  } catch {
    return result;
  }
  if (!isObject(value)) return result;
  if (typeof value.summary === "string") result.summary = findingText(value.summary);
  result.stack = textList(value.stack);
  result.present = textList(value.present);
  result.missing = textList(value.missing);
  result.risks = textList(value.risks);
  if (value.maturity === "prototype" || value.maturity === "mvp" || value.maturity === "production") result.maturity = value.maturity;
  result.gates = parseAuditGates(value.gates);
  return result;
}
