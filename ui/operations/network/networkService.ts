// The founder network's calls to the product's web service: investor shares, the public profile,
// the expert pool and the founders' directory. Each failure is the area's prefix and the HTTP status
// ("profile-404", "talent-connect-429" …); the panels turn it into one sentence of their own.

import { useAuthStore } from "../../account/authStore";
import { serviceBaseUrl } from "../../account/service";
import { serviceCall } from "../../account/serviceCall";
import type { CodeSnapshot } from "./codeSnapshot";

export const networkTimeoutMs = 30_000;

export interface ProfileGates {
  built: boolean;
  test: boolean;
  review: boolean;
  backend: boolean;
  live: boolean;
  packaged: boolean;
}

export const profileGateCount = 6;

export interface StoredProfile {
  pitch?: string;
  summary?: string;
  url?: string;
  slug?: string;
}

export const talentDomains = ["payments", "growth", "design", "security", "ai-ml", "data", "mobile", "legal", "fundraising", "sales"] as const;
export type TalentDomain = (typeof talentDomains)[number];

export interface Expert {
  id: string;
  display_name: string;
  headline?: string;
  domains?: string[];
  vetted_note?: string;
  bio?: string;
}

export type ConnectionStatus = "pending" | "approved" | "declined";

export interface TalentConnection {
  talent_id: string;
  status: ConnectionStatus | string;
  display_name?: string;
  contact_email?: string | null;
}

export interface DirectoryEntry {
  slug: string;
  pitch?: string;
  summary?: string;
  ready?: boolean;
  live?: boolean;
  gates_passed?: number;
  gates_total?: number;
  view_count?: number;
}

export const dailyLimitError = "talent-connect-daily";

// `json`: the call carries the JSON content type, with a body or without one.
async function call(prefix: string, path: string, request: { method?: "POST" | "DELETE"; json?: unknown } = {}, json = false): Promise<Record<string, unknown>> {
  const reply = await serviceCall(path, {
    ...request,
    token: useAuthStore.getState().nirabToken,
    headers: json ? { "content-type": "application/json" } : {},
    timeoutMs: networkTimeoutMs,
    texts: { timeout: `${prefix}timeout`, network: `${prefix}network` },
  });
  let body: Record<string, unknown> = {};
  try {
    const value: unknown = await reply.json();
    if (value && typeof value === "object" && !Array.isArray(value)) body = value as Record<string, unknown>;
  } catch {
    // An empty or non-JSON answer carries nothing the caller reads.
  }
  if (reply.status < 200 || reply.status > 299) {
    if (prefix === "talent-connect-" && reply.status === 429) throw new Error(body.code === "daily_limit" ? dailyLimitError : "talent-connect-429");
    throw new Error(`${prefix}${reply.status}`);
  }
  return body;
}

const query = (path: string, values: Record<string, string | undefined>) => {
  const given = Object.entries(values).filter((entry): entry is [string, string] => entry[1] !== undefined);
  return given.length ? `${path}?${new URLSearchParams(given)}` : path;
};

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

function urlAndSlug(body: Record<string, unknown>): { url: string; slug: string } {
  if (typeof body.url !== "string" || body.url === "" || typeof body.slug !== "string" || body.slug === "") throw new Error("no-url");
  return { url: body.url, slug: body.slug };
}

// ---- investor shares --------------------------------------------------------------------------

export type GrantScope = "dd" | "dd_code";

export interface InvestorGrant {
  id: string;
  slug: string;
  investor_email?: string | null;
  scope: GrantScope | string;
  revoked_at?: string | null;
  expires_at?: string | null;
  view_count?: number;
}

export async function createInvestorGrant(input: {
  markdown: string;
  title: string;
  investorEmail?: string;
  scope?: GrantScope;
  ttlDays?: number;
  code?: CodeSnapshot;
  lang?: string;
}): Promise<{ url: string; slug: string; emailed: boolean }> {
  const request = {
    markdown: input.markdown,
    title: input.title,
    ...(input.investorEmail ? { investorEmail: input.investorEmail } : {}),
    scope: input.scope ?? "dd",
    ...(input.ttlDays !== undefined ? { ttlDays: input.ttlDays } : {}),
    ...(input.code ? { code: input.code } : {}),
    ...(input.lang ? { lang: input.lang } : {}),
  };
  const body = await call("grant-", "investor/grants", { method: "POST", json: request }, true);
  return { ...urlAndSlug(body), emailed: body.emailed === true };
}

export async function listInvestorGrants(): Promise<InvestorGrant[]> {
  return listOf<InvestorGrant>((await call("grant-list-", "investor/grants", {}, true)).grants);
}

export async function revokeInvestorGrant(slug: string): Promise<void> {
  await call("grant-revoke-", query("investor/grants", { slug }), { method: "DELETE" }, true);
}

// ---- public profile ---------------------------------------------------------------------------

export async function saveProfile(input: {
  projectClientId: string;
  pitch: string;
  summary: string;
  gates: ProfileGates;
  lang?: string;
}): Promise<{ url: string; slug: string }> {
  const body = await call("profile-", "profile", { method: "POST", json: input }, true);
  return urlAndSlug(body);
}

export async function fetchProfile(projectClientId: string): Promise<StoredProfile> {
  return call("profile-get-", query("profile", { projectClientId }), {}, true);
}

export async function deleteProfile(slug: string): Promise<void> {
  await call("profile-revoke-", query("profile", { slug }), { method: "DELETE" }, true);
}

// ---- experts and the directory ----------------------------------------------------------------

export async function browseTalent(domain?: string): Promise<Expert[]> {
  return listOf<Expert>((await call("talent-browse-", query("talent/browse", { domain: domain || undefined }))).items);
}

export async function matchTalent(domain: string, projectClientId: string): Promise<Expert[]> {
  return listOf<Expert>((await call("talent-match-", query("talent/match", { domain, projectClientId }))).matches);
}

export async function listTalentConnections(projectClientId: string): Promise<TalentConnection[]> {
  return listOf<TalentConnection>((await call("talent-connections-", query("talent/connect", { projectClientId }))).connections);
}

export async function connectTalent(talentId: string, projectClientId: string): Promise<string> {
  const body = await call("talent-connect-", "talent/connect", { method: "POST", json: { talentId, projectClientId } }, true);
  return typeof body.status === "string" && body.status !== "" ? body.status : "pending";
}

export async function fetchDiscover(limit = 200): Promise<DirectoryEntry[]> {
  return listOf<DirectoryEntry>((await call("discover-", query("discover", { limit: String(limit) }))).items);
}

export function isRateLimited(error: unknown): boolean {
  return error instanceof Error && error.message.endsWith("-429");
}

export function publicPageUrl(slug: string): string {
  return `${serviceBaseUrl()}/p/${encodeURIComponent(slug)}`;
}
