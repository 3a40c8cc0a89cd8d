// The checkup in plain words: the buttons, what the last run said, the verdict and one line per
// finding that has a text.

import { useTranslation } from "react-i18next";

import { formatClock, formatNumber } from "../../i18n/format";
import { PrimaryButton, SecondaryButton } from "../../shell/kit";
import { checkedAtDate, findingTextKey, shownFindings, type CheckupLevel } from "./checkup";
import type { CheckupHandle } from "./useCheckup";

const mark: Record<CheckupLevel, { glyph: string; tone: string }> = {
  ok: { glyph: "✓", tone: "text-positive" },
  warn: { glyph: "⚠", tone: "text-danger" },
  unknown: { glyph: "–", tone: "text-text-muted" },
};

const verdictKey: Record<CheckupLevel, string> = {
  ok: "build.checkup.verdictOk",
  warn: "build.checkup.verdictWarn",
  unknown: "build.checkup.verdictUnknown",
};

// `productErrors`: what the live product logged over the last 7 days; with any, a passing verdict
// says so rather than that everything is fine.
export function CheckupView({ checkup, productErrors = 0 }: { checkup: CheckupHandle; productErrors?: number }) {
  const { t, i18n } = useTranslation();
  const { phase, result, failed, repaired } = checkup;
  const running = phase !== "idle";
  const findings = shownFindings(result);
  const checkedAt = checkedAtDate(result);

  return (
    <div data-checkup={phase} className="flex flex-col gap-(--spacing-md)">
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <SecondaryButton data-action="checkup-run" disabled={running} onClick={checkup.check}>
          {t(phase === "checking" ? "build.checkup.running" : "build.checkup.run")}
        </SecondaryButton>
        {result?.fixable ? (
          <PrimaryButton data-action="checkup-fix" disabled={running} onClick={checkup.fix}>
            {t(phase === "fixing" ? "build.checkup.fixing" : "build.checkup.fix")}
          </PrimaryButton>
        ) : null}
      </div>
      {failed ? (
        <p data-checkup-message="failed" role="alert" className="text-sm text-danger">
          {t("build.checkup.failed")}
        </p>
      ) : null}
      {result?.repairFailed ? (
        <p data-checkup-message="repair-failed" role="alert" className="text-sm text-danger">
          {t("build.checkup.repairFailed")}
        </p>
      ) : null}
      {repaired ? (
        <p data-checkup-message="repaired" role="status" className="text-sm text-positive">
          {t("build.checkup.repairDone")}
        </p>
      ) : null}
      {result ? (
        <div className="flex flex-col gap-(--spacing-sm)">
          {result.verdict === "ok" && productErrors > 0 ? (
            <p data-checkup-verdict="ok" data-product-errors={productErrors} className="text-sm font-medium text-warn">
              {t("build.checkup.verdictOkButErrors", { count: formatNumber(productErrors, i18n.language) })}
            </p>
          ) : (
            <p data-checkup-verdict={result.verdict} className="text-sm font-medium text-text-primary">
              {t(verdictKey[result.verdict])}
            </p>
          )}
          <ul className="flex flex-col gap-(--spacing-xs) text-sm">
            {findings.map((finding, index) => (
              <li key={`${finding.code}-${index}`} data-finding={finding.code} data-level={finding.level} className="flex items-start gap-(--spacing-sm)">
                <span aria-hidden="true" className={`w-[1.25em] shrink-0 text-center ${mark[finding.level].tone}`}>
                  {mark[finding.level].glyph}
                </span>
                <span className="leading-relaxed text-text-secondary">{t(findingTextKey(finding))}</span>
              </li>
            ))}
          </ul>
          {result.verdict === "unknown" ? <p className="text-sm text-text-muted">{t("build.checkup.unknownNote")}</p> : null}
          {checkedAt ? (
            <p data-checked-at="" className="text-xs text-text-muted">
              {/* The clock of the sync indicator on the same screen, by the interface's language. */}
              {t("build.checkup.checkedAt", { when: formatClock(checkedAt.getTime(), i18n.language) })}
            </p>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
