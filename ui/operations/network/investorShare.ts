// What the investor share dialog decides before and after it talks to the service: the validity
// choices, what one creation sends, and how a listed share reads. The dialog itself only holds
// the fields and shows the results.

import { collectCodeSnapshot, type CodeSnapshot } from "./codeSnapshot";
import { createInvestorGrant, type GrantScope, type InvestorGrant } from "./networkService";
import { redactTextsOffPage } from "./redactOffPage";
import { cutText } from "../../shell/text";

// The validity choices in the order shown; "" is no expiry.
export const ttlChoices = ["7", "30", "90", ""] as const;
export type TtlChoice = (typeof ttlChoices)[number];
export const defaultTtl: TtlChoice = "30";

export const ttlTextKey: Record<TtlChoice, string> = {
  "7": "investor.ttl7",
  "30": "investor.ttl30",
  "90": "investor.ttl90",
  "": "investor.ttlNever",
};

export function ttlDaysOf(choice: TtlChoice): number | undefined {
  return choice === "" ? undefined : Number(choice);
}

export const defaultTitleLength = 120;

export function defaultShareTitle(idea: string | null | undefined): string {
  return cutText(idea ?? "", defaultTitleLength);
}

export interface ShareRequest {
  markdown: string;
  title: string;
  email: string;
  ttl: TtlChoice;
  withCode: boolean;
  projectDir: string | null;
  lang: string;
}

export interface ShareDeps {
  collect(projectDir: string): Promise<CodeSnapshot>;
  create: typeof createInvestorGrant;
}

export const shareDeps: ShareDeps = { collect: collectCodeSnapshot, create: createInvestorGrant };

// The code goes along only when the founder ticked it and there is a folder to take it from.
// The package and its title are written from the product's files and the founder's notes, so
// they pass the same redaction as the code before they leave.
export async function createShare(request: ShareRequest, deps: ShareDeps = shareDeps): Promise<{ url: string; slug: string; emailed: boolean }> {
  const code = request.withCode && request.projectDir ? await deps.collect(request.projectDir) : undefined;
  const scope: GrantScope = code ? "dd_code" : "dd";
  const email = request.email.trim();
  const [markdown, title] = await redactTextsOffPage([request.markdown, request.title]);
  return deps.create({
    markdown,
    title,
    investorEmail: email || undefined,
    scope,
    ttlDays: ttlDaysOf(request.ttl),
    code,
    lang: request.lang,
  });
}

export type GrantStatus = "revoked" | "expired" | "active";

// A time the interface cannot read does not make a share look expired.
export function grantStatus(grant: Pick<InvestorGrant, "revoked_at" | "expires_at">, now = Date.now()): GrantStatus {
  if (grant.revoked_at) return "revoked";
  if (grant.expires_at) {
    const expires = Date.parse(grant.expires_at);
    if (Number.isFinite(expires) && expires < now) return "expired";
  }
  return "active";
}

export const grantStatusTone = { revoked: "muted", expired: "warn", active: "positive" } as const;
