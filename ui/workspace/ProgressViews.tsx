// The views shown while a product is specified and built: spec preparing, spec review, build
// progress (first build, change and heal), testing and reviewing, each with the quality gates.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { useShallow } from "zustand/react/shallow";

import { useAuthStore } from "../account/authStore";
import { fetchBalance, formatBalance } from "../account/balance";
import { useBuildStore, type BuildStatus } from "../pipeline/buildStore";
import type { BuildLogEntry } from "../agent/streamEvents";
import { stripSpecBlocks } from "../prompts/specBlock";
import { ActionRow, Chip, PrimaryButton, RichText, SecondaryButton, Spinner } from "../shell/kit";
import { confirm } from "../shell/services";
import {
  feasibilityWarningShown,
  gateState,
  healWhat,
  isLowBalance,
  phaseGates,
  planStepState,
  progressHeading,
  shownActivity,
  shownLogEntries,
  specButtons,
  type GateOutcomes,
} from "./screenRules";
import { Dot, Kicker, Notice, TextButton, Working } from "../shell/kit/parts";
import { elapsedSeconds, flowLabel, formatElapsed, isKnownTable, truncateText, type Lang } from "../shell/text";

// `outcomes`: how the run's own checks came out; a gate it went past without passing reads as not
// passed (tests that stayed red, a review that could not run), not run (a held change) or, for a
// review whose answer could not be read, as that.
export function PhaseGates({ status, outcomes = {} }: { status: BuildStatus; outcomes?: GateOutcomes }) {
  const { t } = useTranslation();
  return (
    <div data-gates="" className="flex flex-col gap-(--spacing-sm)">
      <Kicker>{t("build.gates.label")}</Kicker>
      <ol className="flex flex-wrap gap-(--spacing-sm)">
        {phaseGates.map((gate) => {
          const state = gateState(gate, status, outcomes);
          const look =
            state === "done"
              ? "border-positive bg-bg-raised text-text-primary"
              : state === "failed" || state === "unread"
                ? "border-warn bg-bg-raised text-text-primary"
                : state === "active"
                  ? "border-accent bg-accent-muted text-text-primary"
                  : "border-dashed border-border-default text-text-muted";
          return (
            <li
              key={gate}
              data-gate={gate}
              data-state={state}
              aria-current={state === "active" ? "step" : undefined}
              className={`inline-flex items-center gap-(--spacing-xs) rounded-md border px-(--spacing-md) py-(--spacing-xs) text-xs ${look}`}
            >
              {state === "active" ? (
                <Spinner />
              ) : state === "done" ? (
                <span aria-hidden="true" className="text-positive">
                  ✓
                </span>
              ) : state === "failed" ? (
                <span aria-hidden="true" className="text-warn">
                  ✕
                </span>
              ) : state === "unread" ? (
                <span aria-hidden="true" className="text-warn">
                  ?
                </span>
              ) : (
                <Dot tone="muted" />
              )}
              {t(`build.gates.${gate}`)}
              {state === "failed" ? <span className="sr-only"> {t("build.gates.failed")}</span> : null}
              {state === "not-run" ? <span data-gate-not-run="">{t("build.gates.notRun")}</span> : null}
              {state === "unread" ? <span data-gate-unread="">{t("build.gates.unread")}</span> : null}
            </li>
          );
        })}
      </ol>
    </div>
  );
}

export function SpecPreparingView() {
  const { t } = useTranslation();
  return (
    <section data-view="spec-preparing" className="flex flex-col gap-(--spacing-xl)">
      <Working>{t("build.spec.preparing")}</Working>
      <PhaseGates status="spec" />
    </section>
  );
}

function PlanList({ plan }: { plan: string[] }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-(--spacing-sm)">
      <Kicker>{t("build.plan.title")}</Kicker>
      <ol data-plan="" className="flex flex-col gap-(--spacing-sm)">
        {plan.map((step, index) => (
          <li key={index} className="flex items-start gap-(--spacing-sm) text-sm text-text-secondary">
            <span
              aria-hidden="true"
              className="mt-[0.1rem] inline-flex size-[1.4rem] shrink-0 items-center justify-center rounded-full border border-border-default text-xs text-text-muted"
            >
              {index + 1}
            </span>
            <span className="leading-relaxed">{step}</span>
          </li>
        ))}
      </ol>
    </div>
  );
}

// The credit balance while the service pays the AI, asked once per entry into the review.
function useReviewBalance(active: boolean): number | null {
  const [micros, setMicros] = useState<number | null>(null);
  useEffect(() => {
    if (!active) {
      setMicros(null);
      return;
    }
    let live = true;
    void fetchBalance().then((value) => {
      if (live && useBuildStore.getState().status === "review-spec") setMicros(value);
    });
    return () => {
      live = false;
    };
  }, [active]);
  return micros;
}

export function SpecReviewView({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      spec: state.spec ?? "",
      plan: state.plan,
      feasibility: state.feasibility,
      feasibilityNote: state.feasibilityNote,
      decisionClientId: state.decisionClientId,
      buildQuality: state.buildQuality,
      setBuildQuality: state.setBuildQuality,
      confirmBuild: state.confirmBuild,
      reset: state.reset,
    })),
  );
  const managed = useAuthStore((state) => state.mode === "nirab");
  const balance = useReviewBalance(managed);
  const buttons = specButtons(s.feasibility, s.feasibilityNote);
  const build = () => void s.confirmBuild?.(lang);

  return (
    <section data-view="spec-review" className="flex flex-col gap-(--spacing-xl)">
      <h1 className="font-serif text-2xl leading-tight text-text-primary">{t("build.spec.heading")}</h1>
      {feasibilityWarningShown(s.feasibility, s.feasibilityNote) && s.feasibility !== "full" ? (
        <Notice tone="warn" data-feasibility={s.feasibility}>
          <p className="font-medium text-warn">{t(`build.feasibility.${s.feasibility}.heading`)}</p>
          <p className="mt-(--spacing-xs) text-text-secondary">{s.feasibilityNote}</p>
          <p className="mt-(--spacing-xs) text-text-muted">{t(`build.feasibility.${s.feasibility}.foot`)}</p>
        </Notice>
      ) : null}
      {/* A box of at most 42% of the window while that holds ten lines of the spec; in a smaller
          window or at a larger type it would be a slit of a few lines, so there the cap goes (the
          second term is then far larger than any page) and the spec reads in the page's scroll. */}
      <div
        data-spec-text=""
        tabIndex={0}
        aria-label={t("build.spec.heading")}
        className="max-h-[max(42vh,calc((16.25em_+_2*var(--spacing-lg)_+_2px_-_42vh)*10000))] overflow-auto rounded-lg border border-border-subtle bg-bg-surface p-(--spacing-lg) text-sm leading-relaxed text-text-secondary focus-visible:outline-2 focus-visible:outline-accent"
      >
        <RichText source={stripSpecBlocks(s.spec)} />
      </div>
      {s.plan.length > 0 ? <PlanList plan={s.plan} /> : null}
      <p className="text-text-secondary">{t("build.spec.hint")}</p>
      {s.decisionClientId ? (
        <p data-remote-hint="" className="flex items-center gap-(--spacing-sm) text-sm text-text-secondary">
          <Dot tone="accent" />
          {t("build.spec.remoteHint")}
        </p>
      ) : null}
      <div className="flex flex-col gap-(--spacing-sm)">
        <Kicker>{t("build.spec.quality.label")}</Kicker>
        <div role="group" aria-label={t("build.spec.quality.label")} className="flex flex-wrap gap-(--spacing-sm)">
          {(["standard", "best"] as const).map((quality) => (
            <Chip key={quality} active={s.buildQuality === quality} onClick={() => s.setBuildQuality(quality)}>
              {t(`build.spec.quality.${quality}`)}
            </Chip>
          ))}
        </div>
        {s.buildQuality === "best" ? <p className="text-sm text-text-muted">{t("build.spec.quality.bestHint")}</p> : null}
      </div>
      {/* What the build costs stands right above the button that starts it, so that at the end of
          the page it is in view with the action row at every window and type size. */}
      {managed ? (
        <div data-cost-note="" className="flex flex-col gap-(--spacing-xs) text-sm text-text-muted">
          <p>
            {t("build.spec.costNote")}
            {balance !== null ? (
              <span data-balance="">
                {" "}
                {t("build.spec.balance")}: {formatBalance(balance, lang)}
              </span>
            ) : null}
          </p>
          {isLowBalance(balance) ? (
            <p data-low-balance="" className="text-warn">
              {t("build.spec.lowBalance")}
            </p>
          ) : null}
        </div>
      ) : null}
      <ActionRow>
        {buttons === "feasibilityNo" ? (
          <>
            <PrimaryButton data-action="change-idea" onClick={s.reset}>
              {t("build.feasibility.changeIdea")}
            </PrimaryButton>
            <SecondaryButton data-action="build-anyway" onClick={build}>
              {t("build.feasibility.buildAnyway")}
            </SecondaryButton>
          </>
        ) : (
          <>
            <PrimaryButton data-action="confirm-build" onClick={build}>
              {t("build.spec.confirm")}
            </PrimaryButton>
            <SecondaryButton data-action="restart" onClick={s.reset}>
              {t("build.spec.restart")}
            </SecondaryButton>
          </>
        )}
      </ActionRow>
      <PhaseGates status="review-spec" />
    </section>
  );
}

export function logEntryText(entry: BuildLogEntry, t: TFunction): string {
  switch (entry.kind) {
    case "message":
      return entry.text;
    case "edit":
      return t("build.log.edit", { path: entry.path });
    case "create":
      return t("build.log.create", { path: entry.path });
    case "run":
      return t(`build.log.run.${entry.label}`);
    case "search":
      return t("build.log.search");
    case "plan":
      return t("build.log.plan");
  }
}

// Ticks once a second while mounted (the view exists only while building or healing).
function useClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function ElapsedClock({ startedAt }: { startedAt: number | null }) {
  const now = useClock();
  return (
    <span data-clock="" className="font-mono text-xs text-text-muted tabular-nums" aria-hidden="true">
      {formatElapsed(elapsedSeconds(startedAt, now))}
    </span>
  );
}

// The live log keeps its place at the newest line unless the founder scrolled up to read.
function BuildLog({ entries }: { entries: BuildLogEntry[] }) {
  const { t } = useTranslation();
  const box = useRef<HTMLOListElement>(null);
  const pinned = useRef(true);
  const shown = entries.slice(-shownLogEntries);

  useLayoutEffect(() => {
    const element = box.current;
    if (element && pinned.current) element.scrollTop = element.scrollHeight;
  }, [entries]);

  return (
    <ol
      ref={box}
      data-build-log=""
      role="log"
      aria-label={t("build.building.details")}
      tabIndex={0}
      onScroll={(event) => {
        const element = event.currentTarget;
        pinned.current = element.scrollHeight - element.scrollTop - element.clientHeight < 24;
      }}
      className={
        "flex max-h-[28vh] flex-col gap-(--spacing-xs) overflow-auto rounded-md border border-border-subtle bg-bg-surface " +
        "p-(--spacing-md) font-mono text-xs leading-[1.6] text-text-secondary [overflow-wrap:anywhere] " +
        "focus-visible:outline-2 focus-visible:outline-accent"
      }
    >
      {shown.map((entry, index) => (
        <li key={entries.length - shown.length + index} className="whitespace-pre-wrap">
          {logEntryText(entry, t)}
        </li>
      ))}
    </ol>
  );
}

export function BuildProgressView({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      status: state.status,
      phaseMode: state.phaseMode,
      selfHealFlow: state.selfHealFlow,
      selfHealSummary: state.selfHealSummary,
      buildActivityKey: state.buildActivityKey,
      buildStartedAt: state.buildStartedAt,
      plan: state.plan,
      planStep: state.planStep,
      buildLog: state.buildLog,
      cancelBuild: state.cancelBuild,
      previewStopped: state.previewStoppedForChange,
    })),
  );
  const [details, setDetails] = useState(false);
  const heading = progressHeading(s.status, s.selfHealFlow, s.phaseMode);
  const heal = heading === "heal" || heading === "report";
  const what = heal ? healWhat(s.selfHealSummary, s.status, isKnownTable) : null;
  const headingKey = { heal: "build.heal.heading", report: "build.reportRun.heading", iterate: "build.iterate.applying", build: "build.building.heading" }[heading];
  const bodyKey = heading === "report" ? "build.reportRun.body" : heal ? "build.heal.body" : "build.building.body";

  const stop = async () => {
    const stopIt = await confirm(t("build.building.stopConfirm"), { kind: "warning" }).catch(() => false);
    if (stopIt) s.cancelBuild();
  };

  return (
    <section data-view="build-progress" data-heal={heal ? "" : undefined} data-heading={heading} className="flex flex-col gap-(--spacing-xl)">
      <div className="flex flex-col gap-(--spacing-sm)">
        <h1 className="flex items-center gap-(--spacing-md) font-serif text-2xl leading-tight text-text-primary">
          <Spinner />
          {t(headingKey)}
        </h1>
        <p className="flex items-center gap-(--spacing-md) text-sm text-text-secondary" role="status">
          <span data-activity={shownActivity(s.buildActivityKey)}>{t(`build.activity.${shownActivity(s.buildActivityKey)}`)}</span>
          <ElapsedClock startedAt={s.buildStartedAt} />
        </p>
      </div>
      {what ? (
        <p data-heal-what={what.key} className="text-text-secondary">
          {what.key === "build.heal.whatReport"
            ? t(what.key, { text: truncateText(what.text, 120) })
            : what.key === "build.heal.whatFlow"
              ? t(what.key, { area: flowLabel(what.flow, lang) })
              : t(what.key)}
        </p>
      ) : null}
      <div className="flex flex-col gap-(--spacing-xs) text-text-secondary">
        <p>{t(bodyKey)}</p>
        <p className="text-sm text-text-muted">{t("build.building.eta")}</p>
        {s.previewStopped && s.phaseMode === "iterate" ? (
          <p data-preview-stopped="" className="text-sm text-text-muted">
            {t("build.iterate.previewStopped")}
          </p>
        ) : null}
      </div>
      {s.phaseMode === "build" && s.plan.length > 0 ? (
        <ol data-plan-progress="" className="flex flex-col gap-(--spacing-sm)">
          {s.plan.map((step, index) => {
            const state = planStepState(index + 1, s.planStep, s.plan.length);
            return (
              <li key={index} data-step-state={state} aria-current={state === "current" ? "step" : undefined} className="flex items-start gap-(--spacing-sm) text-sm">
                {state === "done" ? (
                  <span aria-hidden="true" className="inline-flex size-[1.4rem] shrink-0 items-center justify-center text-positive">
                    ✓
                  </span>
                ) : (
                  <span
                    aria-hidden="true"
                    className={
                      "mt-[0.1rem] inline-flex size-[1.4rem] shrink-0 items-center justify-center rounded-full border text-xs " +
                      (state === "current" ? "border-accent bg-accent text-on-accent" : "border-border-subtle text-text-muted")
                    }
                  >
                    {index + 1}
                  </span>
                )}
                <span className={`leading-relaxed ${state === "done" ? "text-text-secondary" : state === "current" ? "text-text-primary" : "text-text-muted"}`}>{step}</span>
              </li>
            );
          })}
        </ol>
      ) : null}
      <ActionRow>
        <SecondaryButton data-action="stop" onClick={() => void stop()}>
          {t("build.building.stop")}
        </SecondaryButton>
        <TextButton data-action="details" aria-expanded={details} onClick={() => setDetails(!details)}>
          {t(details ? "build.building.hideDetails" : "build.building.details")}
        </TextButton>
      </ActionRow>
      {details && s.buildLog.length > 0 ? <BuildLog entries={s.buildLog} /> : null}
      <PhaseGates status={s.status} />
    </section>
  );
}

export function TestingView() {
  const { t } = useTranslation();
  return (
    <section data-view="testing" className="flex flex-col gap-(--spacing-xl)">
      <Working>{t("build.test.checking")}</Working>
      <PhaseGates status="testing" />
    </section>
  );
}

export function ReviewingView() {
  const { t } = useTranslation();
  return (
    <section data-view="reviewing" className="flex flex-col gap-(--spacing-xl)">
      <Working>{t("build.review.checking")}</Working>
      <PhaseGates status="reviewing" />
    </section>
  );
}
