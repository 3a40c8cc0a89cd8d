// The Product tab: where the founder changes the product — notes from the phone, a typed change
// request, the two routes that show a change instead of describing it, the problem report, the
// feature list, the brand-asset step, and the spec and changelog. A typed text is cleared only
// once its run really started; a refused request keeps it and says why.

import { useRef, useState, useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { isAnythingBusy, isIterateStarting, useBuildStore } from "../../pipeline/buildStore";
import { heldAsk, showHeld } from "../../pipeline/heldGate";
import type { IterateOutcome } from "../../pipeline/changeRun";
import { PrimaryButton, RichText, SecondaryButton } from "../../shell/kit";
import { Card, Dot, Kicker, Notice, TextButton } from "../../shell/kit/parts";
import { useScreen, useScreenStore, useScreenText } from "../screenState";
import { workspaceSlots } from "../slots/slots";
import type { Lang } from "../../shell/text";
import { holdOrigin } from "../../projects/projectsStore";
import { useOpenWebEdit, useRunWebChange } from "../useWebEdit";
import { changeRefusal, changeTakenUp, readableSpec, recentChanges } from "./productTab";

const fieldClass =
  "min-w-0 flex-1 rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) text-sm text-text-primary " +
  "outline-none placeholder:text-text-muted focus:border-accent focus-visible:outline-2 focus-visible:outline-accent";

// Whose fix a held change is, as the texts that point to it name it.
function useHeldFixName(): string {
  const { t } = useTranslation();
  const hold = useBuildStore((state) => state.runnableHold);
  return hold ? t(`observe.heal.whose.${holdOrigin(hold)}`) : "";
}

function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

function ChangeCard({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const heldFix = useHeldFixName();
  const screen = useScreenStore();
  const text = useScreenText("changeText");
  const refusal = useScreen((state) => state.changeRefusal);
  const runChange = useRunWebChange();
  const [pending, setPending] = useState(false);
  const mounted = useMounted();

  const submit = async () => {
    if (text.trim() === "" || pending) return;
    setPending(true);
    screen.getState().set({ changeRefusal: null });
    const outcome = await runChange(text, lang).catch(() => "error" as const);
    if (mounted.current) setPending(false);
    if (changeTakenUp(outcome)) {
      if (screen.getState().changeText === text) screen.getState().set({ changeText: "" });
      return;
    }
    screen.getState().set({ changeRefusal: changeRefusal(outcome) });
  };

  return (
    <Card data-change-card="" className="flex flex-col gap-(--spacing-sm)">
      <Kicker as="h3">{t("build.iterate.changeKicker")}</Kicker>
      <label htmlFor="change-request" className="text-sm text-text-secondary">
        {t("build.iterate.prompt")}
      </label>
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <input
          id="change-request"
          data-change-text=""
          value={text}
          placeholder={t("build.iterate.placeholder")}
          onChange={(event) => screen.getState().set({ changeText: event.target.value, changeRefusal: null })}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void submit();
            }
          }}
          className={fieldClass}
        />
        <PrimaryButton data-action="apply-change" disabled={text.trim() === "" || pending} onClick={() => void submit()}>
          {t("build.iterate.apply")}
        </PrimaryButton>
      </div>
      {refusal ? (
        <p data-change-refused={refusal} role="alert" className="text-sm text-warn">
          {t(`build.iterate.refused.${refusal}`, { fix: heldFix })}
        </p>
      ) : null}
      <p className="text-xs leading-relaxed text-text-muted">{t("build.iterate.changeExpect")}</p>
    </Card>
  );
}

function ShowInstead() {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const openWebEdit = useOpenWebEdit();
  const rows: { key: string; action: string; label: string; hint: string; onClick(): void }[] = [];
  if (workspaceSlots.modalPanels.annotation)
    rows.push({
      key: "annotate",
      action: "annotate",
      label: t("build.annotate.open"),
      hint: t("build.annotate.openHint"),
      // What is marked and written there would wait on a held fix: it is asked about first.
      onClick: () => heldAsk(useBuildStore, "annotation") || screen.getState().set({ openPanel: "annotation" }),
    });
  rows.push({ key: "web-edit", action: "web-edit", label: t("build.webEdit.open"), hint: t("build.webEdit.hint"), onClick: openWebEdit });
  return (
    <div className="flex flex-col gap-(--spacing-md) border-t border-border-subtle pt-(--spacing-md)">
      <p className="text-sm text-text-secondary">{t("build.iterate.showInstead")}</p>
      {rows.map((row) => (
        <div key={row.key} className="flex flex-col gap-(--spacing-xs)">
          <SecondaryButton data-action={row.action} className="self-start" onClick={row.onClick}>
            {row.label}
          </SecondaryButton>
          <p className="text-sm text-text-muted">{row.hint}</p>
        </div>
      ))}
    </div>
  );
}

function ReportCard({ lang, reportBug }: { lang: Lang; reportBug: (text: string, lang: Lang) => Promise<IterateOutcome> }) {
  const { t } = useTranslation();
  const heldFix = useHeldFixName();
  const screen = useScreenStore();
  const text = useScreenText("reportText");
  const { open, refusal } = useScreen(useShallow((state) => ({ open: state.reportOpen, refusal: state.reportRefusal })));
  const [pending, setPending] = useState(false);
  const mounted = useMounted();

  const submit = async () => {
    if (text.trim() === "" || pending) return;
    // A report waits while anything runs; the founder is told now, and the text stays.
    if (isAnythingBusy(useBuildStore.getState()) || isIterateStarting()) {
      screen.getState().set({ reportRefusal: "busy" });
      return;
    }
    setPending(true);
    screen.getState().set({ reportRefusal: null });
    const outcome = await reportBug(text, lang).catch(() => "error" as const);
    if (mounted.current) setPending(false);
    if (changeTakenUp(outcome)) {
      if (screen.getState().reportText === text) screen.getState().set({ reportText: "" });
      screen.getState().set({ reportOpen: false });
      return;
    }
    // As for a typed change: a refusal by the content policy is told by its own line below.
    screen.getState().set({ reportRefusal: changeRefusal(outcome) });
  };

  return (
    <Card data-report-card={open ? "open" : "closed"} className="flex flex-col gap-(--spacing-sm)">
      <Kicker as="h3">{t("build.report.kicker")}</Kicker>
      {open ? (
        <>
          <label htmlFor="problem-report" className="text-sm text-text-secondary">
            {t("build.report.prompt")}
          </label>
          <textarea
            id="problem-report"
            data-report-text=""
            rows={3}
            value={text}
            placeholder={t("build.report.placeholder")}
            onChange={(event) => screen.getState().set({ reportText: event.target.value, reportRefusal: null })}
            className={`${fieldClass} resize-y`}
          />
          <div className="flex flex-wrap gap-(--spacing-sm)">
            <PrimaryButton data-action="report-submit" disabled={text.trim() === "" || pending} onClick={() => void submit()}>
              {t("build.report.submit")}
            </PrimaryButton>
            <SecondaryButton data-action="report-cancel" onClick={() => screen.getState().set({ reportOpen: false, reportRefusal: null })}>
              {t("build.report.cancel")}
            </SecondaryButton>
          </div>
          {refusal ? (
            <p data-report-refused={refusal} role="alert" className="text-sm text-warn">
              {t(`build.report.refused.${refusal}`, { fix: heldFix })}
            </p>
          ) : null}
          <p className="text-xs leading-relaxed text-text-muted">{t("build.report.hint")}</p>
        </>
      ) : (
        <>
          <p className="text-sm leading-relaxed text-text-secondary">{t("build.report.zoneBody")}</p>
          <SecondaryButton data-action="report-open" className="self-start" onClick={() => screen.getState().set({ reportOpen: true })}>
            {t("build.report.open")}
          </SecondaryButton>
        </>
      )}
    </Card>
  );
}

function FeatureList() {
  const { t } = useTranslation();
  const features = useBuildStore((state) => state.features);
  if (features.length === 0) return null;
  return (
    <div data-features="" className="flex flex-col gap-(--spacing-sm)">
      <Kicker as="h3">{t("build.done.features")}</Kicker>
      <ul className="flex flex-col gap-(--spacing-xs) text-sm">
        {features.map((feature, index) => (
          <li key={`${feature.name}-${index}`} data-feature={feature.status} className="flex items-center gap-(--spacing-sm) text-text-primary">
            <Dot tone={feature.status === "done" ? "positive" : "muted"} />
            <span>{feature.name}</span>
            {feature.status === "planned" ? (
              <span className="text-text-muted">
                · {t("build.done.planned")}
              </span>
            ) : null}
          </li>
        ))}
      </ul>
    </div>
  );
}

function Toggle({ open, label, onToggle, name, children }: { open: boolean; label: string; onToggle(): void; name: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-(--spacing-sm)">
      <TextButton data-action={`toggle-${name}`} aria-expanded={open} className="self-start" onClick={onToggle}>
        {open ? "▼" : "▶"} {label}
      </TextButton>
      {open ? children : null}
    </div>
  );
}

function SpecAndChangelog() {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const { spec, changelog } = useBuildStore(useShallow((state) => ({ spec: state.spec, changelog: state.changelog })));
  const { specOpen, changelogOpen } = useScreen(useShallow((state) => ({ specOpen: state.specOpen, changelogOpen: state.changelogOpen })));
  const readable = readableSpec(spec);
  const changes = recentChanges(changelog);
  return (
    <>
      {readable ? (
        <Toggle name="spec" open={specOpen} label={t("build.done.spec")} onToggle={() => screen.getState().set({ specOpen: !specOpen })}>
          <div data-spec-box="" className="max-h-[42vh] overflow-y-auto rounded-md border border-border-subtle bg-bg-raised p-(--spacing-md)">
            <RichText source={readable} />
          </div>
        </Toggle>
      ) : null}
      {changelog && changelog.trim() !== "" ? (
        <Toggle
          name="changelog"
          open={changelogOpen}
          label={t("build.done.changelog")}
          onToggle={() => screen.getState().set({ changelogOpen: !changelogOpen })}
        >
          <ul data-changelog="" className="flex list-disc flex-col gap-(--spacing-xs) pl-(--spacing-lg) text-sm text-text-secondary">
            {changes.map((line, index) => (
              <li key={index}>{line}</li>
            ))}
          </ul>
        </Toggle>
      ) : null}
    </>
  );
}

export function ProductTabContent({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const heldFix = useHeldFixName();
  const screen = useScreenStore();
  const notice = useScreen((state) => state.notice);
  const { blocked, projectDir, held } = useBuildStore(
    useShallow((state) => ({ blocked: state.iterateBlockedCategory, projectDir: state.projectDir, held: state.runnableHold !== null })),
  );
  const PhoneInbox = workspaceSlots.phoneInbox;
  const reportBug = workspaceSlots.reportBug;
  return (
    <div className="flex flex-col gap-(--spacing-lg)">
      {PhoneInbox ? <PhoneInbox lang={lang} /> : null}
      {held ? (
        <Notice tone="warn" data-held-pointer="held" className="flex flex-wrap items-center justify-between gap-(--spacing-sm)">
          <p className="min-w-0 flex-1">{t("build.iterate.held", { fix: heldFix })}</p>
          <SecondaryButton data-action="held-show" onClick={() => showHeld(useBuildStore)}>
            {t("build.iterate.heldShow")}
          </SecondaryButton>
        </Notice>
      ) : null}
      <p className="text-sm leading-relaxed text-text-secondary">{t("build.iterate.zoneIntro")}</p>
      <ChangeCard lang={lang} />
      <ShowInstead />
      {reportBug ? <ReportCard lang={lang} reportBug={reportBug} /> : null}
      {notice ? (
        <p data-web-edit-notice={notice} role="status" className="text-sm leading-relaxed text-warn">
          {t(`build.webEdit.${notice}`)}
        </p>
      ) : null}
      {blocked ? (
        <p data-iterate-blocked={blocked} role="alert" className="text-sm leading-relaxed text-warn">
          {t("build.blocked.body")} {t(`build.blocked.category.${blocked}`)}
        </p>
      ) : null}
      <FeatureList />
      {projectDir && workspaceSlots.modalPanels.brandAssets ? (
        <Card data-assets-step="" className="flex flex-col gap-(--spacing-sm)">
          <Kicker as="h3">{t("assets.stepKicker")}</Kicker>
          <p className="text-sm leading-relaxed text-text-secondary">{t("assets.stepBody")}</p>
          <PrimaryButton
            data-action="brand-assets"
            className="self-start"
            onClick={() => heldAsk(useBuildStore, "assets") || screen.getState().set({ openPanel: "brandAssets" })}
          >
            {t("assets.cta")}
          </PrimaryButton>
        </Card>
      ) : null}
      <SpecAndChangelog />
    </div>
  );
}
