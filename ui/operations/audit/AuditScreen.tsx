// The repository audit's own screen, shown alone by the root view while an audit is under way or
// its outcome is on view: the clone and audit in progress with the way off, the failure with its
// retry, or the findings with the gates, the lists, the review line, the cost and the report.

import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { classifyError } from "../../agent/errors";
import { costText } from "../documents/dueDiligence";
import { ActionRow, openFolder, openPath, PrimaryButton, SecondaryButton } from "../../shell/kit";
import { Dot, Kicker, Working, toneClass, type Tone } from "../../shell/kit/parts";
import { gateMarks, type GateStatus, type Maturity } from "./auditResult";
import { useAuditStore } from "./auditStore";

const maturityTone: Record<Maturity, Tone> = { production: "positive", mvp: "accent", prototype: "warn", unknown: "muted" };
const gateTone: Record<GateStatus, Tone> = { present: "positive", partial: "warn", missing: "danger" };
const markBackground: Record<GateStatus, string> = { present: "border-positive", partial: "border-warn", missing: "border-danger" };

function FindingList({ name, label, items, tone }: { name: string; label: string; items: string[]; tone: Tone }) {
  if (items.length === 0) return null;
  return (
    <section data-audit-list={name} className="flex flex-col gap-(--spacing-xs)">
      <Kicker as="h2">{label}</Kicker>
      <ul className="flex flex-col gap-(--spacing-xs)">
        {items.map((item, index) => (
          <li key={index} className="flex items-baseline gap-(--spacing-sm) leading-relaxed text-text-primary">
            <span className="relative top-[-0.1em]">
              <Dot tone={tone} />
            </span>
            <span className="min-w-0 break-words">{item}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function DoneContent({ lang }: { lang: "tr" | "en" }) {
  const { t } = useTranslation();
  const s = useAuditStore(
    useShallow((state) => ({
      url: state.url,
      result: state.result,
      review: state.review,
      costUsd: state.costUsd,
      reportPath: state.reportPath,
      projectDir: state.projectDir,
      reset: state.reset,
    })),
  );
  const result = s.result;
  if (!result) return null;
  return (
    <div data-audit-done="" lang={lang} className="flex flex-col gap-(--spacing-xl)">
      <div className="flex flex-col gap-(--spacing-sm)">
        <Kicker tone="positive">{t("audit.done.kicker")}</Kicker>
        <h1 className="font-mono text-2xl leading-tight break-all text-text-primary">{s.url.trim()}</h1>
        <p className="flex flex-wrap items-center gap-(--spacing-sm) text-sm text-text-secondary">
          <span
            data-maturity={result.maturity}
            className={`rounded-md border border-current px-(--spacing-sm) py-[2px] text-xs font-medium ${toneClass(maturityTone[result.maturity])}`}
          >
            {t(`audit.maturity.${result.maturity}`)}
          </span>
          {result.stack.length > 0 ? <span data-audit-stack="">{result.stack.join(" · ")}</span> : null}
        </p>
        {result.summary ? (
          <p data-audit-summary="" className="leading-relaxed text-text-primary">
            {result.summary}
          </p>
        ) : null}
      </div>
      <section data-audit-gates="" className="flex flex-col gap-(--spacing-sm)">
        <Kicker as="h2">{t("audit.gates.label")}</Kicker>
        <ul className="flex flex-col divide-y divide-border-subtle rounded-lg border border-border-subtle bg-bg-surface">
          {result.gates.map((entry) => (
            <li key={entry.gate} data-gate={entry.gate} data-gate-status={entry.status} className="flex items-start gap-(--spacing-md) px-(--spacing-md) py-(--spacing-sm)">
              <span
                role="img"
                aria-label={t(`audit.gateStatus.${entry.status}`)}
                title={t(`audit.gateStatus.${entry.status}`)}
                className={`inline-flex size-[1.5rem] shrink-0 items-center justify-center rounded-full border-2 text-sm font-semibold ${markBackground[entry.status]} ${toneClass(gateTone[entry.status])}`}
              >
                {gateMarks[entry.status]}
              </span>
              <span className="flex min-w-0 flex-col gap-[2px] sm:flex-row sm:gap-(--spacing-md)">
                <span className="shrink-0 font-medium text-text-primary sm:w-[9rem]">{t(`audit.gates.${entry.gate}`)}</span>
                <span className="min-w-0 text-sm leading-relaxed break-words text-text-secondary">{entry.note || "—"}</span>
              </span>
            </li>
          ))}
        </ul>
      </section>
      <FindingList name="present" label={t("audit.present")} items={result.present} tone="positive" />
      <FindingList name="missing" label={t("audit.missing")} items={result.missing} tone="warn" />
      <FindingList name="risks" label={t("audit.risks")} items={result.risks} tone="danger" />
      {s.review && s.review.verdict !== "unknown" && s.review.verdict !== "failed" ? (
        <p data-audit-review="" className="leading-relaxed text-text-secondary">
          <span className="font-medium text-text-primary">{t("audit.review")}</span>: {s.review.summary}
        </p>
      ) : null}
      {s.costUsd > 0 ? (
        <p data-audit-cost="" className="text-sm text-text-muted">
          {t("audit.cost")}: {costText(s.costUsd)}
        </p>
      ) : null}
      <ActionRow className="flex-wrap">
        {s.reportPath ? (
          <PrimaryButton data-action="audit-open-report" onClick={() => void openPath(s.reportPath ?? "").catch(() => {})}>
            {t("audit.openReport")}
          </PrimaryButton>
        ) : null}
        {s.projectDir ? (
          <SecondaryButton data-action="audit-open-folder" onClick={() => void openFolder(s.projectDir ?? "").catch(() => {})}>
            {t("audit.openFolder")}
          </SecondaryButton>
        ) : null}
        <SecondaryButton data-action="audit-new" onClick={s.reset}>
          {t("audit.new")}
        </SecondaryButton>
      </ActionRow>
    </div>
  );
}

function ErrorContent({ lang }: { lang: "tr" | "en" }) {
  const { t } = useTranslation();
  const s = useAuditStore(useShallow((state) => ({ error: state.error, reset: state.reset, importAndAudit: state.importAndAudit })));
  const { message } = classifyError(s.error ?? "", lang);
  return (
    <div data-audit-error="" className="flex flex-col gap-(--spacing-lg)">
      <div className="flex flex-col gap-(--spacing-sm)">
        <h1 className="font-serif text-3xl leading-tight text-text-primary">{t("audit.error.heading")}</h1>
        {/* The body asks about the link; when git could not reach the host at all, the link is not in question. */}
        {s.error === "clone-network" ? null : <p className="leading-relaxed text-text-secondary">{t("audit.error.body")}</p>}
      </div>
      <p data-audit-error-text="" role="alert" className="rounded-md border-l-4 border-danger bg-bg-raised px-(--spacing-md) py-(--spacing-sm) leading-relaxed text-text-primary">
        {message}
      </p>
      <ActionRow className="flex-wrap">
        <PrimaryButton data-action="audit-retry" onClick={() => void s.importAndAudit(lang)}>
          {t("audit.error.retry")}
        </PrimaryButton>
        <SecondaryButton data-action="audit-new" onClick={s.reset}>
          {t("audit.new")}
        </SecondaryButton>
      </ActionRow>
    </div>
  );
}

export function AuditScreen() {
  const { t, i18n } = useTranslation();
  const lang = (i18n.language ?? "").startsWith("en") ? "en" : "tr";
  const { status, url, stop } = useAuditStore(useShallow((state) => ({ status: state.status, url: state.url, stop: state.stop })));
  let content;
  if (status === "cloning" || status === "auditing") {
    content = (
      <div className="flex flex-col gap-(--spacing-md) pt-(--spacing-2xl)">
        <Working className="text-lg">{t(status === "cloning" ? "audit.cloning" : "audit.auditing")}</Working>
        <p data-audit-ref="" className="font-mono text-sm break-all text-text-muted">
          {url.trim()}
        </p>
        <SecondaryButton data-action="audit-stop" className="self-start" onClick={stop}>
          {t("build.building.stop")}
        </SecondaryButton>
      </div>
    );
  } else if (status === "error") {
    content = <ErrorContent lang={lang} />;
  } else if (status === "done") {
    content = <DoneContent lang={lang} />;
  } else {
    content = null;
  }
  return (
    <main data-audit-screen="" data-audit-status={status} className="min-h-full px-(--spacing-lg) pt-(--spacing-xl) pb-(--spacing-2xl)">
      <div className="mx-auto flex w-full max-w-[47.5rem] flex-col gap-(--spacing-xl)">{content}</div>
    </main>
  );
}

