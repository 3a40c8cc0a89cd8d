// The checkup's data: what the service's verdict on the live product looks like once read, which
// findings the founder can be told about, and whether the product's tabs need attention for it.
// The reply comes from the service: it is read field by field and nothing in it is trusted.

export type CheckupLevel = "ok" | "warn" | "unknown";

export interface CheckupFinding {
  code: string;
  level: CheckupLevel;
}

export interface CheckupResult {
  verdict: CheckupLevel;
  fixable: boolean;
  repairFailed: boolean;
  // The time of the check as the service gave it (ISO text or milliseconds); null when absent.
  checkedAt: string | number | null;
  findings: CheckupFinding[];
}

export interface CheckupState {
  phase: "idle" | "checking" | "fixing";
  result: CheckupResult | null;
  // The last request returned nothing.
  failed: boolean;
  // The last repair succeeded.
  repaired: boolean;
}

export const checkupInitialState: CheckupState = { phase: "idle", result: null, failed: false, repaired: false };

// The aspects the interface has words for, each at every level.
export const checkupFindingCodes = [
  "published",
  "live_health",
  "backend_ready",
  "signup_confirm",
  "email_setup",
  "email_quota",
  "link_address",
  "stranded_users",
] as const;

const levels: readonly CheckupLevel[] = ["ok", "warn", "unknown"];

function isLevel(value: unknown): value is CheckupLevel {
  return typeof value === "string" && (levels as readonly string[]).includes(value);
}

// A reply that is not an object is no reply. A verdict the interface does not know counts as
// "unknown": nothing is called fine that was not said to be.
export function readCheckupResult(reply: unknown): CheckupResult | null {
  if (!reply || typeof reply !== "object" || Array.isArray(reply)) return null;
  const fields = reply as Record<string, unknown>;
  const findings = Array.isArray(fields.findings)
    ? fields.findings.flatMap((entry): CheckupFinding[] => {
        if (!entry || typeof entry !== "object") return [];
        const { code, level } = entry as Record<string, unknown>;
        return typeof code === "string" && isLevel(level) ? [{ code, level }] : [];
      })
    : [];
  const checkedAt = typeof fields.checkedAt === "string" || typeof fields.checkedAt === "number" ? fields.checkedAt : null;
  return {
    verdict: isLevel(fields.verdict) ? fields.verdict : "unknown",
    fixable: fields.fixable === true,
    repairFailed: fields.repairFailed === true,
    checkedAt,
    findings,
  };
}

// The findings that have a text; the others are left out, in the service's order.
export function shownFindings(result: CheckupResult | null): CheckupFinding[] {
  if (!result) return [];
  return result.findings.filter((finding) => (checkupFindingCodes as readonly string[]).includes(finding.code));
}

export function findingTextKey(finding: CheckupFinding): string {
  return `build.checkup.f.${finding.code}.${finding.level}`;
}

// The check's local time of day, or null when the service's time does not read as one.
export function checkedAtDate(result: CheckupResult | null): Date | null {
  if (!result || result.checkedAt === null) return null;
  const date = new Date(result.checkedAt);
  return Number.isNaN(date.getTime()) ? null : date;
}

// A finding to look at, one that could not be checked, or a check that failed: the Status and
// Product tabs carry the attention mark.
export function checkupConcern(state: CheckupState): boolean {
  if (state.failed) return true;
  return shownFindings(state.result).some((finding) => finding.level === "warn" || finding.level === "unknown");
}
