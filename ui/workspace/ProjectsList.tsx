// Every saved product as a card below the home view: live or draft, its name, a test warning,
// its live host and its creation date. A card opens the product; its ✕ removes it from the list.
// The first cards come with the first frame and the rest as the founder scrolls (or tabs) toward
// the end of the list: with a thousand products, drawing every card at start held the first frame
// back by most of a second and kept a hundred megabytes of page for cards nobody looked at.

import { useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";

import { hasServiceToken } from "../account/authStore";
import { hostnameOf } from "../account/probe";
import { useBuildStore } from "../pipeline/buildStore";
import { finishStoredProjectChecks, useProjectsStore, type ProjectRecord } from "../projects/projectsStore";
import { deleteBackend, fetchDeleteInfo } from "../pipeline/backendService";
import { queueTeardown } from "../pipeline/teardownQueue";
import { CloseGlyph } from "../shell/kit";
import { confirm } from "../shell/services";
import { projectsInDisplayOrder } from "./screenRules";
import { Dot, Kicker } from "../shell/kit/parts";
import { removeProject, type RemovalDeps } from "./removal";
import { forgetHeldCopies } from "../agent/heldCopies";
import { productDisplayName } from "./displayName";

function useRemovalDeps(): RemovalDeps {
  const { t } = useTranslation();
  return {
    hasToken: hasServiceToken,
    ask: (question, name, okLabel) =>
      confirm(t(question, { name }), { title: t("build.projects.removeConfirmTitle"), kind: "warning", okLabel: t(okLabel) }),
    fetchDeleteInfo,
    deleteBackend,
    queueTeardown,
    remove: (id) => {
      useProjectsStore.getState().remove(id);
      // Copies a held heal kept of its files; the product folder itself stays.
      void forgetHeldCopies(id).catch(() => {});
    },
  };
}

// One date format per language for every card: making a format is most of what a date costs.
const dateFormats = new Map<string, Intl.DateTimeFormat>();

// Empty for a time no date can show (the format would throw and take the whole list with it).
function creationDate(at: number, language: string): string {
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return "";
  let format = dateFormats.get(language);
  if (!format) {
    format = new Intl.DateTimeFormat(language);
    dateFormats.set(language, format);
  }
  return format.format(date);
}

function ProjectCard({ record, onRemove }: { record: ProjectRecord; onRemove(): void }) {
  const { t, i18n } = useTranslation();
  const openSaved = useBuildStore((state) => state.openSaved);
  const published = !!record.deployUrl;
  const host = published ? hostnameOf(record.deployUrl ?? "") : "";
  const stale = !!record.deployStale;
  const name = productDisplayName(record) || record.idea;
  const created = typeof record.createdAt === "number" && record.createdAt ? creationDate(record.createdAt, i18n.language) : "";

  return (
    <li data-project={record.id} data-kind={record.kind} data-published={published ? "" : undefined} className="group relative">
      <button
        type="button"
        onClick={() => {
          // Opened, a product is read whole: its record has had every check by then.
          finishStoredProjectChecks();
          openSaved(useProjectsStore.getState().projects.find((p) => p.id === record.id) ?? record);
        }}
        className={
          "flex h-full w-full flex-col gap-(--spacing-sm) rounded-lg border bg-bg-surface p-(--spacing-lg) text-left " +
          "transition-colors duration-(--duration-base) hover:bg-bg-raised focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-accent " +
          (published ? "border-positive" : "border-border-subtle")
        }
      >
        <span className="flex items-center gap-(--spacing-xs) text-xs text-text-muted">
          {published ? (
            <>
              <Dot tone="positive" />
              <span className="text-positive">{t("build.projects.published")}</span>
            </>
          ) : (
            <span>{t(record.kind === "audit" ? "audit.listed" : "build.projects.draft")}</span>
          )}
        </span>
        <span title={record.idea} className="line-clamp-2 pr-(--spacing-xl) font-medium leading-snug text-text-primary">
          {name}
        </span>
        {record.runnableHold || record.healUndone ? (
          <span data-waiting={record.runnableHold ? "held" : "untested"} className="flex items-center gap-(--spacing-xs) text-xs text-warn">
            <Dot tone="warn" />
            {t(record.runnableHold ? "build.projects.held" : "build.projects.untested")}
          </span>
        ) : null}
        {record.testStatus === "fail" ? (
          <span className="flex items-center gap-(--spacing-xs) text-xs text-warn">
            <Dot tone="warn" />
            {t("build.projects.testFail")}
          </span>
        ) : null}
        {published && (host || stale) ? (
          <span className="truncate font-mono text-xs text-text-muted">
            {host}
            {stale ? (
              <span className="text-warn">
                {host ? " · " : ""}
                {t("build.projects.staleShort")}
              </span>
            ) : null}
          </span>
        ) : null}
        <span className="mt-auto flex items-center justify-between gap-(--spacing-sm) pt-(--spacing-xs) text-xs text-text-muted">
          <span>{created}</span>
          <span className="rounded-md bg-bg-raised px-(--spacing-sm) py-[2px] text-text-secondary group-hover:bg-bg-canvas">
            {t(published ? "build.projects.update" : "build.projects.openEdit")}
          </span>
        </span>
      </button>
      <button
        type="button"
        data-action="remove-project"
        aria-label={t("build.projects.remove")}
        title={t("build.projects.remove")}
        onClick={onRemove}
        className={
          "absolute top-(--spacing-sm) right-(--spacing-sm) inline-flex items-center justify-center rounded-sm p-(--spacing-xs) " +
          "text-text-muted hover:bg-bg-overlay hover:text-danger focus-visible:outline-2 focus-visible:outline-accent"
        }
      >
        <CloseGlyph width="1em" height="1em" />
      </button>
    </li>
  );
}

// More than a screenful of cards at the smallest type size, in either column layout.
export const cardsPerStep = 24;
// How far below the visible part of the scrolling region the next cards are drawn already.
const aheadPx = 800;

// How many cards to draw: a step more each time the mark after the last drawn card comes near
// the visible part of the scrolling region. Without a way to watch that, every card is drawn.
function useShownCards(total: number, mark: RefObject<HTMLElement | null>): number {
  const [shown, setShown] = useState(cardsPerStep);
  const more = shown < total;
  useEffect(() => {
    const node = mark.current;
    if (!more || !node) return;
    if (typeof IntersectionObserver === "undefined") {
      setShown(total);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setShown((count) => count + cardsPerStep);
      },
      { root: node.closest("[data-scroll-root]"), rootMargin: `0px 0px ${aheadPx}px 0px` },
    );
    observer.observe(node);
    return () => observer.disconnect();
  }, [more, shown, total, mark]);
  return Math.min(shown, total);
}

export function ProjectsList() {
  const { t } = useTranslation();
  const projects = useProjectsStore((state) => state.projects);
  const deps = useRemovalDeps();
  const mark = useRef<HTMLDivElement>(null);
  const shown = useShownCards(projects.length, mark);
  if (projects.length === 0) return null;
  return (
    <section data-projects-list="" aria-labelledby="projects-heading" className="flex flex-col gap-(--spacing-md)">
      <Kicker as="h2" id="projects-heading">
        {t("build.projects.heading")}
      </Kicker>
      <ul className="grid grid-cols-1 gap-(--spacing-md) sm:grid-cols-2">
        {projectsInDisplayOrder(projects)
          .slice(0, shown)
          .map((record) => (
            <ProjectCard key={record.id} record={record} onRemove={() => void removeProject(record, deps)} />
          ))}
      </ul>
      {shown < projects.length ? <div ref={mark} data-more-projects="" aria-hidden="true" className="h-px" /> : null}
    </section>
  );
}
