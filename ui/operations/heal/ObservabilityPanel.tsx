// The product-health panel of the Status tab: the live product's health, its users, revenue and
// records, the flows where production errors happen, the result of the last heal (or a line that
// points to a background heal held for the founder), and the offer to heal a broader problem that
// the background heal leaves to the founder.

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { heldWaiting, useBuildStore, type SelfHealResult } from "../../pipeline/buildStore";
import { classifyError } from "../../agent/errors";
import { sandboxStatus } from "../../agent/sandbox";
import { fetchHealth, fetchMetrics, type HealthState } from "../../pipeline/backendService";
import { loadHandledHeals, markHealsHandled, pickHealTargets, type HealPlan } from "./policy";
import { planFlows } from "./healActions";
import { noteProductErrors } from "./productErrors";
import { showHeld } from "../../pipeline/heldGate";
import { useHeldFixName } from "./HeldChange";
import { cleanLogText, logFlowMaxChars, logMessageMaxChars } from "../../prompts/healPrompts";
import { PrimaryButton, SecondaryButton, Spinner } from "../../shell/kit";
import { Card, Kicker, Notice, TextButton, Working } from "../../shell/kit/parts";
import { flowLabel, type Lang } from "../../shell/text";
import { formatNumber } from "../../i18n/format";
import { churnText, costText, moneyText, problemFlows, readMetrics, relativeTimeText, type Metrics } from "./observe";

type Load = { state: "loading" } | { state: "error" } | { state: "ready"; metrics: Metrics };

export interface StatusPanelProps {
  clientId: string;
  lang: Lang;
}

export function StatTile({ label, value }: { label: string; value: string }) {
  return (
    <div data-stat-tile="" className="flex flex-col gap-(--spacing-xs) rounded-md border border-border-subtle bg-bg-raised p-(--spacing-md)">
      <span className="text-2xl font-semibold text-text-primary tabular-nums">{value}</span>
      <span className="text-xs text-text-muted">{label}</span>
    </div>
  );
}

function useFlowName(lang: Lang) {
  const { t } = useTranslation();
  return (flow: string) => flowLabel(flow, lang) || t("observe.flowGeneral");
}

// A heal's flows as its texts name them: one flow as the text's `flow`, several (a plan of errors
// in more than one flow) each quoted in the `flows` of the text's plural form, so that none is
// left out of what the founder reads.
type FlowsText = { key: (name: string) => string; values: { flow: string } | { flows: string } };

function useFlowsText(lang: Lang, named: (flow: string) => string) {
  const { t } = useTranslation();
  return (flows: readonly string[]): FlowsText => {
    const names = [...new Set(flows.map(named))];
    if (names.length <= 1) return { key: (name) => `observe.heal.${name}`, values: { flow: names[0] ?? t("observe.flowGeneral") } };
    const quoted = names.map((flow) => t("observe.heal.quoted", { flow }));
    return { key: (name) => `observe.heal.many.${name}`, values: { flows: new Intl.ListFormat(lang, { type: "conjunction" }).format(quoted) } };
  };
}

// The flows of a heal's result: all of its plan's where it took on more than one.
function resultFlows(result: SelfHealResult): string[] {
  return result.flows ?? (result.plan ? planFlows(result.plan) : [result.flow]);
}

// A held change, or what its undo left, is shown at the top of the product's page; here a line
// says so and brings it into sight, so that the errors below are not read as if nothing happened.
function HeldPointer({ waiting }: { waiting: "held" | "untested" }) {
  const { t } = useTranslation();
  const hold = useBuildStore((state) => state.runnableHold);
  const fixName = useHeldFixName();
  return (
    <Notice tone="warn" data-held-pointer={waiting} className="flex flex-wrap items-center justify-between gap-(--spacing-sm)">
      <p className="min-w-0 flex-1">{waiting === "held" && hold ? t("observe.heal.heldPointer", { fix: fixName(hold) }) : t("observe.heal.undonePointer")}</p>
      <SecondaryButton data-action="held-show" onClick={() => showHeld(useBuildStore)}>
        {t("observe.heal.heldShow")}
      </SecondaryButton>
    </Notice>
  );
}

// A background heal that failed on its own: why, that the product is as the founder left it, and
// the heal once more. The retry is the same heal plan, held and checked as a heal; the cause's
// own text is there behind "Show details" where the sentence replaces it.
function HealFailed({ result, named, lang }: { result: SelfHealResult & { error: string }; named: FlowsText; lang: Lang }) {
  const { t } = useTranslation();
  const [details, setDetails] = useState(false);
  const healProd = useBuildStore((state) => state.healProd);
  const busy = useBuildStore((state) => state.status !== "done" || state.deployStatus === "building" || state.deployStatus === "uploading");
  const { message, detail } = classifyError(result.error, lang);
  // The sandbox's own sentence sends the founder to the error view's buttons; here the retry is below.
  const cause = detail ? t("observe.heal.sandboxCause") : message;
  const plan = result.plan;
  return (
    <Notice tone="warn" data-heal-result="failed" className="flex flex-col gap-(--spacing-sm)">
      <p data-heal-failed={result.by ?? "background"}>{t(named.key(result.by === "founder" ? "failedMine" : "failed"), named.values)}</p>
      <p data-heal-cause="" className="text-sm text-text-primary">
        {cause}
      </p>
      {detail ? (
        <div className="flex flex-col gap-(--spacing-xs)">
          <TextButton data-action="heal-cause-details" aria-expanded={details} className="self-start" onClick={() => setDetails(!details)}>
            {t(details ? "build.building.hideDetails" : "build.building.details")}
          </TextButton>
          {details ? (
            <pre data-heal-cause-detail="" className="text-xs leading-relaxed break-words whitespace-pre-wrap text-text-muted">
              {detail}
            </pre>
          ) : null}
        </div>
      ) : null}
      <p className="text-sm text-text-secondary">{t("observe.heal.failedStays")}</p>
      {plan ? (
        <>
          <p className="text-xs text-text-muted">{t("observe.heal.retryHint")}</p>
          <SecondaryButton data-action="heal-retry" className="self-start" disabled={busy || !healProd} onClick={() => void healProd?.(plan, lang)}>
            {t("observe.heal.retry")}
          </SecondaryButton>
        </>
      ) : null}
    </Notice>
  );
}

function HealResultLine({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const result = useBuildStore((state) => state.selfHealResult);
  const waiting = useBuildStore(heldWaiting);
  const flowsText = useFlowsText(lang, useFlowName(lang));
  if (waiting) return <HeldPointer waiting={waiting} />;
  if (!result || result.held) return null;
  const named = flowsText(resultFlows(result));
  if (result.error !== undefined) return <HealFailed result={{ ...result, error: result.error }} named={named} lang={lang} />;
  if (result.ok)
    return (
      <Notice tone="positive" data-heal-result="fixed">
        {t(named.key("fixed"), named.values)}
      </Notice>
    );
  if (result.publish === "gated")
    return (
      <Notice tone="warn" data-heal-result="gated">
        {t(named.key("gated"), named.values)}
      </Notice>
    );
  if (result.publish === "failed")
    return (
      <Notice tone="warn" data-heal-result="publish-failed">
        {t(named.key("publishFailed"), {
          ...named.values,
          error: result.publishError ? classifyError(result.publishError, lang).message : t("build.deploy.error"),
        })}
      </Notice>
    );
  return (
    <Notice tone="warn" data-heal-result="escalation">
      {t(named.key("escalation"), named.values)}
    </Notice>
  );
}

// Whether this machine can make a sandbox; null while it is being asked.
function useSandboxAvailable(): boolean | null {
  const [available, setAvailable] = useState<boolean | null>(null);
  useEffect(() => {
    let shown = true;
    void sandboxStatus().then((status) => shown && setAvailable(status.available));
    return () => {
      shown = false;
    };
  }, []);
  return available;
}

// A plan the background heal leaves alone (it costs more than it may spend unasked, or this
// machine has no sandbox for a heal nobody asked for), with the
// messages that would go to the agent, so the founder sees what they hand over: cleaned by the
// same function as the prompt's log lines, so nothing reaches the agent that this list hides.
// Without a sandbox the founder is told, before pressing, that the agent reads these texts (which
// the product's visitors can write) unprotected.
function HealOffer({ clientId, plan, lang, sandboxed, onSkip }: { clientId: string; plan: HealPlan; lang: Lang; sandboxed: boolean | null; onSkip(): void }) {
  const { t } = useTranslation();
  const labelOf = useFlowName(lang);
  const flowName = (flow: string) => labelOf(cleanLogText(flow, logFlowMaxChars));
  const named = useFlowsText(lang, flowName)(planFlows(plan));
  const healProd = useBuildStore((state) => state.healProd);
  const busy = useBuildStore((state) => state.status !== "done" || state.deployStatus === "building" || state.deployStatus === "uploading");
  return (
    <div data-heal-offer={plan.signature} className="flex flex-col gap-(--spacing-md) rounded-md border border-warn bg-bg-raised p-(--spacing-md)">
      <p className="text-sm leading-relaxed text-text-primary">
        {t(named.key("askBody"), { ...named.values, cost: costText(plan.estimateUsd) })}
      </p>
      <div className="flex flex-col gap-(--spacing-xs)">
        <Kicker>{t("observe.heal.handOver")}</Kicker>
        <ul data-heal-messages="" className="flex flex-col gap-(--spacing-xs)">
          {plan.targets.map((target) => (
            <li key={`${target.flow}\u241F${target.message}`} className="text-xs text-text-secondary">
              <span className="font-medium">{flowName(target.flow)}</span>
              <span className="text-text-muted"> · {formatNumber(target.count, lang)}× · </span>
              <code className="font-mono break-all">{cleanLogText(target.message, logMessageMaxChars)}</code>
            </li>
          ))}
        </ul>
      </div>
      {sandboxed === false ? (
        <p data-heal-unsandboxed="" className="text-sm leading-relaxed text-warn">
          {t("observe.heal.unsandboxed")}
        </p>
      ) : null}
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <PrimaryButton data-action="heal-fix" disabled={busy || !healProd} onClick={() => void healProd?.(plan, lang)}>
          {t("observe.heal.fix")}
        </PrimaryButton>
        <SecondaryButton
          data-action="heal-skip"
          onClick={() => {
            markHealsHandled(clientId, plan);
            onSkip();
          }}
        >
          {t("observe.heal.skip")}
        </SecondaryButton>
      </div>
    </div>
  );
}

function Figures({ metrics, lang }: { metrics: Metrics; lang: Lang }) {
  const { t } = useTranslation();
  const flowName = useFlowName(lang);
  const tables = metrics.tables.filter((table) => table.count > 0);
  const flows = metrics.errors ? problemFlows(metrics.errors, lang) : null;
  return (
    <>
      <div data-tiles="" className="grid grid-cols-[repeat(auto-fill,minmax(9rem,1fr))] gap-(--spacing-md)">
        <StatTile label={t("observe.users")} value={formatNumber(metrics.users, lang)} />
        <StatTile label={t("observe.new7d")} value={formatNumber(metrics.newUsers7d, lang)} />
        {metrics.revenue ? (
          <>
            <StatTile label={t("observe.mrr")} value={moneyText(metrics.revenue.currency, metrics.revenue.mrr)} />
            <StatTile label={t("observe.activeSubs")} value={formatNumber(metrics.revenue.activeSubscribers, lang)} />
            <StatTile label={t("observe.churn")} value={churnText(metrics.revenue.churnRate, lang)} />
          </>
        ) : null}
      </div>
      {tables.length > 0 ? (
        <div data-records="" className="flex flex-col gap-(--spacing-xs)">
          <Kicker as="h3">{t("observe.records")}</Kicker>
          <ul className="flex flex-col gap-(--spacing-xs) text-sm text-text-secondary">
            {tables.map((table) => (
              <li key={table.name} className="flex justify-between gap-(--spacing-md)">
                <span>{flowName(table.name)}</span>
                <span className="tabular-nums">{formatNumber(table.count, lang)}</span>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {flows === null ? null : flows.length === 0 ? (
        <p data-no-errors="" className="text-sm text-positive">
          {t("observe.noErrors")}
        </p>
      ) : (
        <div data-problem-flows="" className="flex flex-col gap-(--spacing-xs)">
          <Kicker as="h3">{t("observe.errors")}</Kicker>
          <ul className="flex flex-col gap-(--spacing-xs) text-sm text-text-secondary">
            {flows.map((flow) => (
              <li key={flow.label ?? ""} data-problem-flow={flow.label ?? ""} className="flex justify-between gap-(--spacing-md)">
                <span>{flow.label ?? t("observe.flowGeneral")}</span>
                <span className="text-text-muted tabular-nums">
                  {formatNumber(flow.count, lang)}× · {relativeTimeText(flow.lastAt, lang)}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </>
  );
}

export function ObservabilityPanel({ clientId, lang }: StatusPanelProps) {
  const { t } = useTranslation();
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [health, setHealth] = useState<HealthState | null>(null);
  const [skipped, setSkipped] = useState(0);
  const generation = useRef(0);

  // Only the latest load may write: a second Refresh, a closed panel or another product drops
  // what an older one brings back.
  const reload = useCallback(async () => {
    const mine = ++generation.current;
    setLoad({ state: "loading" });
    fetchHealth(clientId).then(
      (value) => mine === generation.current && setHealth(value),
      () => mine === generation.current && setHealth(null),
    );
    try {
      const metrics = readMetrics(await fetchMetrics(clientId));
      if (mine !== generation.current) return;
      setLoad({ state: "ready", metrics });
      noteProductErrors(clientId, metrics.errors);
    } catch {
      if (mine === generation.current) setLoad({ state: "error" });
    }
  }, [clientId]);

  useEffect(() => {
    void reload();
    return () => {
      generation.current += 1;
    };
  }, [reload]);

  const plan = load.state === "ready" ? pickHealTargets(load.metrics.errors, loadHandledHeals(clientId)) : null;
  const sandboxed = useSandboxAvailable();
  // A plan whose failed heal stands above, with its retry, is not offered a second time.
  const failedPlan = useBuildStore((state) => (state.selfHealResult?.error !== undefined ? (state.selfHealResult.plan?.signature ?? null) : null));
  const offer = plan && (!plan.auto || sandboxed === false) && plan.signature !== failedPlan ? plan : null;
  const healthShown = health?.deployed && (health.health === "healthy" || health.health === "down") ? health.health : null;

  return (
    <Card data-observability={load.state} className="flex flex-col gap-(--spacing-lg)">
      <div className="flex flex-wrap items-center justify-between gap-(--spacing-md)">
        <h3 className="text-base font-semibold text-text-primary">{t("observe.title")}</h3>
        <SecondaryButton data-action="observe-refresh" disabled={load.state === "loading"} onClick={() => void reload()}>
          {load.state === "loading" ? <Spinner /> : null}
          {t("observe.refresh")}
        </SecondaryButton>
      </div>
      {healthShown ? (
        <p data-health={healthShown} className={`text-sm font-medium ${healthShown === "healthy" ? "text-positive" : "text-warn"}`}>
          {t(healthShown === "healthy" ? "observe.health.up" : "observe.health.down")}
        </p>
      ) : null}
      <HealResultLine lang={lang} />
      {offer ? <HealOffer key={`${offer.signature}-${skipped}`} clientId={clientId} plan={offer} lang={lang} sandboxed={sandboxed} onSkip={() => setSkipped((n) => n + 1)} /> : null}
      {load.state === "loading" ? <Working>{t("observe.loading")}</Working> : null}
      {load.state === "error" ? (
        <p data-observe-error="" className="text-sm text-warn">
          {t("observe.error")}
        </p>
      ) : null}
      {load.state === "ready" ? <Figures metrics={load.metrics} lang={lang} /> : null}
    </Card>
  );
}
