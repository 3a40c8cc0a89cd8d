// The finished (or opened) product: what the build proved, how mature it is, the local preview,
// publishing, the deploy warnings and the high-risk notice; the tab panels; and at the foot the
// product folder, the cost of the run, "New product" and the gates. A heal's change held for the
// founder (or what an undo of it left untested) takes the result's place at the top, and is
// brought into sight whenever something is asked for that waits on it.

import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useAuthStore } from "../account/authStore";
import { hostnameOf } from "../account/probe";
import { heldWaiting, useBuildStore } from "../pipeline/buildStore";
import { classifyError } from "../agent/errors";
import { useProjectsStore } from "../projects/projectsStore";
import { slugFromTitle } from "../operations/publish/deploy";
import { HeldChange, HeldTestButton, HeldUndone } from "../operations/heal/HeldChange";
import { filterSlugInput, slugBlocksPublish, slugFieldMaxLength, useSlugCheck } from "../operations/publish/slugField";
import { LogBox, openPath, PrimaryButton, SecondaryButton } from "../shell/kit";
import { openUrl } from "../shell/services";
import {
  costLines,
  countRecentHeals,
  deployWarningKeys,
  doneGateOutcomes,
  liveStateOf,
  productPanelId,
  productTabId,
  proofOf,
  readinessChecks,
  readinessPercent,
  reviewLine,
  slugArgument,
  testLineKey,
  type ProductTab,
} from "./screenRules";
import { Card, Dot, Kicker, Notice, TextButton, Working, type Tone } from "../shell/kit/parts";
import { ProductTabContent } from "./product/ProductTab";
import { PhaseGates } from "./ProgressViews";
import { revealInView } from "./reveal";
import { failingLine } from "../pipeline/testFailure";
import { useScreen, useScreenStore, useScreenText } from "./screenState";
import { publishDomain } from "../shell/settings";
import { workspaceSlots } from "./slots/slots";
import { StatusTabContent } from "./status/StatusTab";
import type { Lang } from "../shell/text";
import { useProductTabs } from "./TopBar";
import { NetworkOffer } from "./yours/NetworkOffer";

function openOutside(address: string) {
  void openUrl(address).catch(() => {});
}

function useSavedRecord() {
  const id = useBuildStore((state) => state.currentProjectId);
  return useProjectsStore((state) => state.projects.find((project) => project.id === id));
}

// The held change, or what its undo left, at the top of the page: brought into view with the focus
// in it at every ask (a modal open over the page closes first, so the founder sees it).
function HeldArea({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({ hold: state.runnableHold, undone: state.heldUndone, gate: state.heldGateFor, asks: state.heldAsks })),
  );
  const screen = useScreenStore();
  const openPanel = useScreen((state) => state.openPanel);
  const area = useRef<HTMLDivElement>(null);
  const answered = useRef(s.asks);
  useEffect(() => {
    if (s.asks === answered.current) return;
    if (openPanel) {
      screen.getState().set({ openPanel: null });
      return;
    }
    answered.current = s.asks;
    if (area.current) revealInView(area.current, { focus: true });
  }, [s.asks, openPanel, screen]);
  const askChange = () => {
    screen.getState().set({ selectedTab: "product" });
    requestAnimationFrame(() => {
      const field = document.getElementById("change-request");
      if (!field) return;
      field.scrollIntoView?.({ block: "center" });
      field.focus({ preventScroll: true });
    });
  };
  if (!s.hold && !s.undone) return null;
  return (
    <div
      ref={area}
      role="region"
      aria-label={t("build.done.heldRegion")}
      tabIndex={-1}
      data-held-area=""
      data-held-gate={s.hold && s.gate ? s.gate : undefined}
      className="scroll-mt-[calc(var(--top-bar-height,0px)+var(--spacing-md))] rounded-md outline-none focus-visible:outline-2 focus-visible:outline-offset-4 focus-visible:outline-accent"
    >
      {s.hold ? <HeldChange hold={s.hold} lang={lang} /> : s.undone ? <HeldUndone undone={s.undone} lang={lang} onAskChange={askChange} /> : null}
    </div>
  );
}

function ResultHeader({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      summary: state.summary,
      testStatus: state.testStatus,
      testDetail: state.testDetail,
      testFailingLine: state.testFailingLine,
      regressionSignal: state.regressionSignal,
      reviewResult: state.reviewResult,
      waiting: heldWaiting(state),
    })),
  );
  // Nothing of a held or undone heal's change was tested: the page says it waits, not that it is ready.
  if (s.waiting)
    return (
      <div data-result="" data-proof={s.waiting} className="flex flex-col gap-(--spacing-md)">
        <Kicker tone="warn">{t(s.waiting === "held" ? "build.done.proofKickerHeld" : "build.done.proofKickerUntested")}</Kicker>
        <h1 className="font-serif text-3xl leading-tight text-text-primary">{t(s.waiting === "held" ? "build.done.headingHeld" : "build.done.headingUntested")}</h1>
        {s.waiting === "held" ? <p className="text-sm leading-relaxed text-text-secondary">{t("build.done.heldBody")}</p> : null}
        {s.summary ? <LogBox>{s.summary}</LogBox> : null}
        <HeldArea lang={lang} />
      </div>
    );
  const proof = proofOf(s);
  const kicker: { key: string; tone: Tone } =
    proof.kicker === "issue"
      ? { key: "build.done.proofKickerIssue", tone: "warn" }
      : proof.kicker === "unreviewed"
        ? { key: "build.done.proofKickerUnreviewed", tone: "warn" }
        : proof.kicker === "proven"
          ? { key: "build.done.proofKicker", tone: "positive" }
          : { key: "build.done.proofKickerWeak", tone: "muted" };
  const heading = proof.problem ? "build.done.headingIssue" : proof.kicker === "unreviewed" ? "build.done.headingUnreviewed" : "build.done.heading";
  const review = s.reviewResult;
  const line = review ? reviewLine(review.verdict) : null;

  return (
    <div data-result="" data-proof={proof.kicker} className="flex flex-col gap-(--spacing-md)">
      <Kicker tone={kicker.tone}>{t(kicker.key)}</Kicker>
      <h1 className="font-serif text-3xl leading-tight text-text-primary">{t(heading)}</h1>
      {s.summary ? <LogBox>{s.summary}</LogBox> : null}
      {s.testStatus || review ? (
        <ul data-results-line="" className="flex flex-col gap-(--spacing-xs) text-sm">
          {s.testStatus ? (
            <li data-test-line={s.testStatus} className={`flex items-center gap-(--spacing-sm) ${proof.passReally ? "text-positive" : s.testStatus === "fail" ? "text-warn" : "text-text-muted"}`}>
              <Dot tone={proof.passReally ? "positive" : s.testStatus === "fail" ? "warn" : "muted"} />
              {t(testLineKey(s.testStatus, s.regressionSignal))}
            </li>
          ) : null}
          {review && line ? (
            <li
              data-review-line={review.verdict}
              className={`flex items-start gap-(--spacing-sm) ${line.tone === "positive" ? "text-positive" : line.tone === "warn" ? "text-warn" : "text-text-muted"}`}
            >
              {/* Beside the first line of a sentence that wraps. */}
              <span className="flex h-[1lh] shrink-0 items-center">
                <Dot tone={line.tone} />
              </span>
              {t(line.key)}
            </li>
          ) : null}
          {review && review.verdict !== "clean" && review.summary ? <li className="pl-(--spacing-lg) text-xs text-text-muted">{review.summary}</li> : null}
        </ul>
      ) : null}
      {s.testStatus === "fail" ? <StillFailing line={s.testFailingLine ?? failingLine(s.testDetail)} /> : null}
    </div>
  );
}

// What still does not work, in the product's own output's words when the run or the saved
// product kept them.
function StillFailing({ line }: { line: string | null }) {
  const { t } = useTranslation();
  if (!line) return <Notice tone="warn">{t("build.heal.escalation")}</Notice>;
  return (
    <Notice tone="warn" data-still-failing="" className="flex flex-col gap-(--spacing-sm)">
      <p>{t("build.heal.stillFailing")}</p>
      <code data-failing-line="" className="font-mono text-xs break-words text-text-primary select-text">
        {line}
      </code>
      <p>{t("build.heal.stillFailingNext")}</p>
    </Notice>
  );
}

function ReadinessChecklist() {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      testStatus: state.testStatus,
      regressionSignal: state.regressionSignal,
      reviewResult: state.reviewResult,
      hasBackend: state.hasBackend,
      deployUrl: state.deployUrl,
      founderPackageStatus: state.founderPackageStatus,
    })),
  );
  const record = useSavedRecord();
  const checks = readinessChecks({ ...s, live: liveStateOf(s.deployUrl, record) });
  const n = checks.filter((check) => check.holds).length;
  const percent = readinessPercent(n, checks.length);
  return (
    <Card data-readiness={`${n}/${checks.length}`} className="flex flex-col gap-(--spacing-md)">
      <div className="flex items-baseline justify-between gap-(--spacing-md)">
        <h2 className="text-sm font-medium text-text-primary">{t("build.readiness.title")}</h2>
        <span className="text-sm text-text-secondary">{t("build.readiness.score", { n, total: checks.length })}</span>
      </div>
      <div
        role="progressbar"
        aria-label={t("build.readiness.title")}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
        className="h-[6px] overflow-hidden rounded-full bg-bg-raised"
      >
        <div className="h-full rounded-full bg-positive transition-[width] duration-(--duration-base)" style={{ width: `${percent}%` }} />
      </div>
      <ul className="grid grid-cols-1 gap-x-(--spacing-lg) gap-y-(--spacing-xs) text-sm sm:grid-cols-2">
        {checks.map((check) => (
          <li
            key={check.key}
            data-check={check.key}
            data-holds={check.holds ? "" : undefined}
            data-stale={check.stale ? "" : undefined}
            className="flex items-center gap-(--spacing-sm)"
          >
            <span aria-hidden="true" className={check.stale ? "text-warn" : check.holds ? "text-positive" : "text-text-muted"}>
              {check.stale ? "◐" : check.holds ? "✓" : "○"}
            </span>
            <span className={check.holds ? "text-text-primary" : "text-text-muted"}>
              {t(check.stale ? "build.readiness.liveStale" : `build.readiness.items.${check.key}`)}
            </span>
          </li>
        ))}
      </ul>
    </Card>
  );
}

function HealProof() {
  const { t } = useTranslation();
  const record = useSavedRecord();
  const count = countRecentHeals(record?.healLog, Date.now());
  if (count <= 0) return null;
  return <Notice tone="positive">{t("build.maintained.healProof", { count })}</Notice>;
}

function PreviewBlock() {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      previewStatus: state.previewStatus,
      previewUrl: state.previewUrl,
      stoppedForChange: state.previewStoppedForChange,
      startPreview: state.startPreview,
      stopPreview: state.stopPreview,
    })),
  );
  const start = () => void s.startPreview?.();
  return (
    <div data-preview={s.previewStatus} className="flex flex-col gap-(--spacing-sm)">
      {s.previewStatus === "idle" ? (
        <>
          {s.stoppedForChange ? (
            <p data-preview-stopped="" className="text-sm text-text-secondary">
              {t("build.preview.stoppedForChange")}
            </p>
          ) : null}
          <PrimaryButton data-action="start-preview" className="self-start" onClick={start}>
            {t("build.preview.start")}
          </PrimaryButton>
        </>
      ) : s.previewStatus === "installing" ? (
        <Working>{t("build.preview.installing")}</Working>
      ) : s.previewStatus === "starting" ? (
        <Working>{t("build.preview.starting")}</Working>
      ) : s.previewStatus === "stopping" ? (
        <Working>{t("build.preview.stopping")}</Working>
      ) : s.previewStatus === "running" && s.previewUrl ? (
        <Card className="flex flex-col gap-(--spacing-sm)">
          <p className="flex items-center gap-(--spacing-sm) text-sm font-medium text-positive">
            <Dot tone="positive" />
            {t("build.preview.running")}
          </p>
          <p data-preview-url="" className="font-mono text-xs break-all text-text-secondary select-text">
            {s.previewUrl}
          </p>
          <div className="flex flex-wrap gap-(--spacing-sm)">
            <PrimaryButton data-action="open-preview" onClick={() => openOutside(s.previewUrl ?? "")}>
              {t("build.preview.open")}
            </PrimaryButton>
            <SecondaryButton data-action="stop-preview" onClick={() => void s.stopPreview?.()}>
              {t("build.preview.stop")}
            </SecondaryButton>
          </div>
        </Card>
      ) : s.previewStatus === "error" ? (
        <>
          <p role="alert" className="text-sm text-danger">
            {t("build.preview.error")}
          </p>
          <SecondaryButton data-action="start-preview" className="self-start" onClick={start}>
            {t("build.preview.start")}
          </SecondaryButton>
        </>
      ) : null}
    </div>
  );
}

// The suggested slug, asked once per product while it has nothing published.
function useSlugSuggestion(active: boolean) {
  const screen = useScreenStore();
  const { currentProjectId, projectDir, idea } = useBuildStore(
    useShallow((state) => ({ currentProjectId: state.currentProjectId, projectDir: state.projectDir, idea: state.idea })),
  );
  useEffect(() => {
    if (!active || !currentProjectId || !projectDir) return;
    if (screen.getState().slugSuggestedFor === currentProjectId) return;
    screen.getState().set({ slugSuggestedFor: currentProjectId });
    void slugFromTitle(projectDir, idea).then((slug) => {
      if (useBuildStore.getState().currentProjectId === currentProjectId) screen.getState().set({ slugText: filterSlugInput(slug) });
    });
  }, [active, currentProjectId, projectDir, idea, screen]);
}

function PublishBlock({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      deployStatus: state.deployStatus,
      deployUrl: state.deployUrl,
      deployError: state.deployError,
      deployWarning: state.deployWarning,
      shipGateAsk: state.shipGateAsk,
      reviewSummary: state.reviewResult?.summary ?? "",
      currentProjectId: state.currentProjectId,
      publish: state.publish,
      dismissShipGate: state.dismissShipGate,
      waiting: heldWaiting(state),
      healFlow: state.runnableHold?.healFlow ?? state.heldUndone?.healFlow ?? null,
    })),
  );
  const record = useSavedRecord();
  const screen = useScreenStore();
  const slugText = useScreenText("slugText");
  const savedLive = record?.deployUrl ?? null;
  const stale = !!record?.deployStale;
  const editable = s.deployStatus === "idle" || s.deployStatus === "error";
  useSlugSuggestion(editable && !savedLive);
  const availability = useSlugCheck(slugText.trim(), s.currentProjectId);
  const publish = (slug?: string | null, force = false) => void s.publish?.(slug ?? null, force ? { force } : undefined);

  return (
    <div data-publish={s.deployStatus} className="flex flex-col gap-(--spacing-md)">
      {s.shipGateAsk ? (
        <Notice tone="warn" data-ship-gate={s.shipGateAsk} className="flex flex-col gap-(--spacing-sm)">
          <p className="text-text-secondary">
            {s.shipGateAsk === "security" ? t("build.deploy.shipGateSecurity", { detail: s.reviewSummary }) : t("build.deploy.shipGateTest")}
          </p>
          <div className="flex flex-wrap gap-(--spacing-sm)">
            <PrimaryButton data-action="keep-fixing" onClick={() => s.dismissShipGate?.()}>
              {t("build.deploy.shipGateFix")}
            </PrimaryButton>
            <SecondaryButton data-action="publish-anyway" onClick={() => publish(slugArgument(slugText), true)}>
              {t("build.deploy.shipGateForce")}
            </SecondaryButton>
          </div>
        </Notice>
      ) : null}
      {editable ? (
        savedLive ? (
          <div className="flex flex-col gap-(--spacing-sm)">
            {s.waiting ? (
              <p data-publish-waits={s.waiting} className="text-sm text-warn">
                {t(s.waiting === "held" ? "build.deploy.heldNote" : "build.deploy.untestedNote")}
              </p>
            ) : stale ? (
              <p className="text-sm text-warn">{t("build.deploy.staleNote")}</p>
            ) : null}
            <p className="font-mono text-sm text-text-secondary">{hostnameOf(savedLive)}</p>
            <div className="flex flex-wrap gap-(--spacing-sm)">
              {/* Untested edits are tested before they go live; a held change is asked about first. */}
              {s.waiting === "untested" ? (
                <HeldTestButton healFlow={s.healFlow} lang={lang} />
              ) : (
                <PrimaryButton data-action="publish" onClick={() => publish()}>
                  {t(stale && !s.waiting ? "build.deploy.publishChanges" : "build.deploy.publish")}
                </PrimaryButton>
              )}
              <SecondaryButton data-action="open-current" onClick={() => openOutside(savedLive)}>
                {t("build.deploy.openCurrent")}
              </SecondaryButton>
            </div>
          </div>
        ) : (
          <div className="flex flex-col gap-(--spacing-xs)">
            <label htmlFor="publish-slug" className="text-sm text-text-secondary">
              {t("build.deploy.slugLabel")}
            </label>
            <div className="flex flex-wrap items-center gap-(--spacing-sm)">
              <div className="flex min-w-0 flex-1 items-center rounded-md border border-border-default bg-bg-surface focus-within:border-accent focus-within:outline-2 focus-within:outline-accent">
                <input
                  id="publish-slug"
                  data-slug=""
                  value={slugText}
                  maxLength={slugFieldMaxLength}
                  spellCheck={false}
                  autoCapitalize="off"
                  autoComplete="off"
                  placeholder={t("build.deploy.slugPlaceholder")}
                  aria-describedby="publish-slug-state"
                  onChange={(event) => screen.getState().set({ slugText: filterSlugInput(event.target.value) })}
                  className="min-w-0 flex-1 bg-transparent px-(--spacing-md) py-(--spacing-sm) font-mono text-sm text-text-primary outline-none placeholder:text-text-muted"
                />
                <span className="shrink-0 pr-(--spacing-md) font-mono text-sm text-text-muted">.{publishDomain()}</span>
              </div>
              <PrimaryButton data-action="publish" disabled={slugBlocksPublish(availability)} onClick={() => publish(slugText)}>
                {t("build.deploy.publish")}
              </PrimaryButton>
            </div>
            <p
              id="publish-slug-state"
              data-slug-state={slugText.trim() !== "" && availability ? availability : undefined}
              aria-live="polite"
              className={`min-h-[1.25em] text-xs ${availability === "available" ? "text-positive" : availability === "taken" || availability === "invalid" ? "text-danger" : "text-text-muted"}`}
            >
              {slugText.trim() !== "" && availability ? t(`build.deploy.slug.${availability}`) : null}
            </p>
          </div>
        )
      ) : null}
      {s.deployStatus === "error" ? (
        <p data-deploy-error="" role="alert" className="text-sm text-danger">
          {s.deployError ? classifyError(s.deployError, lang).message : t("build.deploy.error")}
        </p>
      ) : null}
      {s.deployStatus === "building" || s.deployStatus === "uploading" ? (
        <Working>{t(s.deployStatus === "building" ? "build.deploy.building" : "build.deploy.uploading")}</Working>
      ) : null}
      {s.deployStatus === "done" && s.deployUrl ? (
        <Card data-live-box="" className="flex flex-col gap-(--spacing-sm)">
          <p className="flex items-center gap-(--spacing-sm) text-sm font-medium text-positive">
            <Dot tone="positive" />
            {t("build.deploy.live")}
          </p>
          <p data-live-url="" className="font-mono text-xs break-all text-text-secondary select-text">
            {s.deployUrl}
          </p>
          <div className="flex flex-wrap gap-(--spacing-sm)">
            <PrimaryButton data-action="open-live" onClick={() => openOutside(s.deployUrl ?? "")}>
              {t("build.deploy.open")}
            </PrimaryButton>
            <SecondaryButton data-action="republish" onClick={() => publish()}>
              {t("build.deploy.republish")}
            </SecondaryButton>
          </div>
        </Card>
      ) : null}
      {s.deployStatus === "done" && s.deployWarning ? (
        <p data-deploy-warning={s.deployWarning} role="alert" className="text-sm leading-relaxed text-danger">
          {t(deployWarningKeys[s.deployWarning])}
        </p>
      ) : null}
    </div>
  );
}

function Disclosure() {
  const { t } = useTranslation();
  const category = useBuildStore((state) => state.disclosureCategory);
  if (!category) return null;
  return (
    <Notice tone="warn" data-disclosure={category}>
      <p className="text-text-secondary">{t("build.disclosure.notice")}</p>
      <p className="mt-(--spacing-xs) text-sm text-warn">{t(`build.disclosure.category.${category}`)}</p>
    </Notice>
  );
}

const zoneHeading: Record<ProductTab, string> = {
  product: "build.done.zoneCustomize",
  status: "build.done.zoneStatus",
  grow: "build.done.zoneGrow",
  yours: "build.done.zoneYours",
};

function TabPanel({ tab, lang }: { tab: ProductTab; lang: Lang }) {
  const { t } = useTranslation();
  const Extra = workspaceSlots.tabContent[tab];
  return (
    <section
      role="tabpanel"
      id={productPanelId(tab)}
      aria-labelledby={productTabId(tab)}
      data-panel={tab}
      // Reached from its tab (a click, Enter or Tab), not in the page's own Tab order.
      tabIndex={-1}
      onKeyDown={(event) => {
        // Back from the panel itself to its tab, the way Tab came.
        if (event.key !== "Tab" || !event.shiftKey || event.target !== event.currentTarget) return;
        const tabButton = document.getElementById(productTabId(tab));
        if (!tabButton) return;
        event.preventDefault();
        tabButton.focus();
      }}
      className="flex scroll-mt-[calc(var(--top-bar-height,0px)+var(--spacing-md))] flex-col gap-(--spacing-lg) border-t border-border-subtle pt-(--spacing-xl) outline-none focus-visible:outline-2 focus-visible:outline-offset-4 focus-visible:outline-accent"
    >
      <Kicker as="h2">{t(zoneHeading[tab])}</Kicker>
      {tab === "grow" ? <p className="text-sm text-text-muted">{t("build.done.zoneGrowHint")}</p> : null}
      {tab === "product" ? <ProductTabContent lang={lang} /> : null}
      {tab === "status" ? <StatusTabContent lang={lang} /> : null}
      {Extra ? <Extra lang={lang} /> : null}
    </section>
  );
}

function DoneFoot({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      projectDir: state.projectDir,
      costUsd: state.costUsd,
      runCostUsd: state.runCostUsd,
      testStatus: state.testStatus,
      reviewResult: state.reviewResult,
      reset: state.reset,
    })),
  );
  const pathShown = useScreen((state) => state.productFilesPathShown);
  const screen = useScreenStore();
  const cost = costLines(s.costUsd, s.runCostUsd, lang);
  const openFiles = async () => {
    if (!s.projectDir) return;
    try {
      await openPath(s.projectDir);
    } catch {
      screen.getState().set({ productFilesPathShown: true });
    }
  };
  return (
    <div className="flex flex-col gap-(--spacing-lg) border-t border-border-subtle pt-(--spacing-xl)">
      <div className="flex flex-wrap items-baseline gap-(--spacing-md)">
        <TextButton data-action="open-files" onClick={() => void openFiles()}>
          {t("build.done.location")}
        </TextButton>
        {pathShown && s.projectDir ? (
          <code data-files-path="" className="font-mono text-xs break-all text-text-muted select-all">
            {s.projectDir}
          </code>
        ) : null}
      </div>
      {cost.total ? (
        <div className="flex flex-col gap-(--spacing-xs) text-sm text-text-muted">
          {cost.run ? (
            <p data-cost="run">
              {t("build.done.cost")}: {cost.run}
            </p>
          ) : null}
          <p data-cost="total">
            {t("build.cost.total")}: {cost.total}
          </p>
        </div>
      ) : null}
      <SecondaryButton data-action="new-product" className="self-start" onClick={s.reset}>
        {t("build.done.again")}
      </SecondaryButton>
      <PhaseGates status="done" outcomes={doneGateOutcomes(s)} />
    </div>
  );
}

export function DoneView({ lang }: { lang: Lang }) {
  const { shown } = useProductTabs();
  const hasToken = useAuthStore((state) => !!state.nirabToken);
  return (
    <section data-view="done" className="flex flex-col gap-(--spacing-xl)">
      <ResultHeader lang={lang} />
      <ReadinessChecklist />
      <HealProof />
      <PreviewBlock />
      {hasToken ? <PublishBlock lang={lang} /> : null}
      <Disclosure />
      <TabPanel tab={shown} lang={lang} />
      <NetworkOffer />
      <DoneFoot lang={lang} />
    </section>
  );
}
