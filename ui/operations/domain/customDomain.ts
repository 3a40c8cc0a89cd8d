// The custom domain's pure rules: which names a founder may connect, the DNS records they must
// create, and what the hosting's status word means for the panel.

import defaults from "../../../settings/defaults.json";
import { buildSetting } from "../../shell/bridge";
import { publishDomain } from "../../shell/settings";

export type DomainStatus = "active" | "failed" | "pending";

export interface DnsRecord {
  type: string;
  name: string;
  value: string;
}

const failedStatuses = ["blocked", "deleted", "expired", "moved", "deactivated", "validation_timed_out"];

export function domainStatusOf(status: string | undefined): DomainStatus {
  if (status === "active") return "active";
  return status !== undefined && failedStatuses.includes(status) ? "failed" : "pending";
}

// The maker's own domain is the service's host (without a leading www.).
function makerDomain(): string {
  const value = buildSetting<unknown>("serviceBaseUrl");
  const base = typeof value === "string" && value !== "" ? value : defaults.serviceBaseUrl;
  try {
    return new URL(base).hostname.replace(/^www\./, "").toLowerCase();
  } catch {
    return "";
  }
}

const label = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;

export function normalizeCustomDomain(text: string, refused: string[] = [publishDomain(), makerDomain()]): string | null {
  const name = text.trim().toLowerCase();
  if (name.length < 1 || name.length > 253) return null;
  const labels = name.split(".");
  if (labels.length < 2) return null;
  const last = labels[labels.length - 1];
  if (!/^[a-z]{2,}$/.test(last)) return null;
  if (!labels.slice(0, -1).every((part) => label.test(part))) return null;
  for (const domain of refused.map((entry) => entry.trim().toLowerCase()).filter(Boolean))
    if (name === domain || name.endsWith(`.${domain}`)) return null;
  return name;
}

// A name of two labels (example.com) is taken as a registrable domain. It cannot hold a CNAME
// record beside its other records, so the panel asks for a sub-domain or the provider's alias.
export function isApexDomain(domain: string): boolean {
  return domain.split(".").length === 2;
}

function readRecords(value: unknown): DnsRecord[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((entry): entry is Record<string, unknown> => typeof entry === "object" && entry !== null)
    .map((entry) => ({
      type: typeof entry.type === "string" && entry.type !== "" ? entry.type : "CNAME",
      name: typeof entry.name === "string" ? entry.name : "",
      value: typeof entry.value === "string" ? entry.value : "",
    }));
}

export function dnsRecordsFor(domain: string, cnameTarget: string | undefined | null, validationRecords: unknown): DnsRecord[] {
  const records: DnsRecord[] = [];
  if (cnameTarget && !isApexDomain(domain)) records.push({ type: "CNAME", name: domain, value: cnameTarget });
  return records.concat(readRecords(validationRecords));
}
