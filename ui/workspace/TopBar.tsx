// The bar that sticks to the top of the window: back to the products, the product's name and
// whether it is live; in the done view, the tab bar of the product's sections.

import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { heldWaiting, isRunningStatus, useBuildStore } from "../pipeline/buildStore";
import { useProjectsStore } from "../projects/projectsStore";
import {
  liveStateOf,
  neighbourTab,
  productPanelId,
  productTabId,
  shownTab,
  tabsNeedingAttention,
  visibleProductTabs,
  type ProductTab,
} from "./screenRules";
import { Dot } from "../shell/kit/parts";
import { useScreen, useScreenStore } from "./screenState";
import { checkupConcern } from "../operations/checkup/checkup";
import { useScreenCheckup, useScreenProductErrors } from "./status/checkupContext";
import { productDisplayName } from "./displayName";
import { revealInView } from "./reveal";

// The bar sticks over the top of the scrolling region, and its height changes with the type size
// and its rows. The region holds it as `--top-bar-height`, so that what is scrolled to just below
// the bar (a tab's panel) can keep that much scroll margin and stop below it, not under it. (Not as the region's scroll padding: WebKit's WebDriver then no longer scrolls a
// control below the window into view before clicking it.)
const topBarHeightProperty = "--top-bar-height";

function useBarHeightOnRegion(bar: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const element = bar.current;
    const region = element?.closest<HTMLElement>("[data-scroll-root]");
    if (!element || !region) return;
    const apply = () => region.style.setProperty(topBarHeightProperty, `${element.offsetHeight}px`);
    apply();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(apply) : null;
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      region.style.removeProperty(topBarHeightProperty);
    };
  }, [bar]);
}

// The visible tabs, the one shown and those needing attention, from the store and the saved record.
export function useProductTabs() {
  const s = useBuildStore(
    useShallow((state) => ({
      deployUrl: state.deployUrl,
      hasBackend: state.hasBackend,
      isAdmin: state.isAdmin,
      currentProjectId: state.currentProjectId,
      hasPayments: state.hasPayments,
      edgePayments: state.edgePayments,
      requiredSecrets: state.requiredSecrets,
      providedSecrets: state.providedSecrets,
      projectType: state.projectType,
      isPwa: state.isPwa,
      projectDir: state.projectDir,
      deployStatus: state.deployStatus,
      deployWarning: state.deployWarning,
      heldForFounder: state.runnableHold !== null,
    })),
  );
  const saved = useProjectsStore((state) => state.projects.find((project) => project.id === s.currentProjectId));
  const selected = useScreen((state) => state.selectedTab);
  const checkup = useScreenCheckup();
  const productErrors = useScreenProductErrors();
  const visible = visibleProductTabs({
    live: !!(s.deployUrl ?? saved?.deployUrl),
    hasBackend: s.hasBackend,
    isAdmin: s.isAdmin,
    currentProjectId: s.currentProjectId,
    hasPayments: s.hasPayments,
    edgePayments: s.edgePayments,
    missingSecrets: s.requiredSecrets.filter((name) => !s.providedSecrets.includes(name)).length,
    mobile: s.projectType === "mobile" || s.isPwa,
    projectDir: s.projectDir,
  });
  const attention = tabsNeedingAttention({
    checkupConcern: checkupConcern(checkup),
    productErrors: productErrors > 0,
    deployStatus: s.deployStatus,
    deployWarning: s.deployWarning,
    stale: !!saved?.deployStale,
    heldForFounder: s.heldForFounder,
  });
  return { visible, shown: shownTab(selected, visible), attention };
}

export function ProductTabs() {
  const { t } = useTranslation();
  const { visible, shown, attention } = useProductTabs();
  const screen = useScreenStore();
  const buttons = useRef(new Map<ProductTab, HTMLButtonElement>());
  const focusNext = useRef<ProductTab | null>(null);
  // The tab whose panel is brought into view once it has rendered, and whether the focus goes
  // into it (a click or Enter) or stays on the tabs (the arrow keys).
  const revealNext = useRef<{ tab: ProductTab; focus: boolean } | null>(null);

  useEffect(() => {
    if (focusNext.current && focusNext.current === shown) {
      buttons.current.get(shown)?.focus();
      focusNext.current = null;
    }
    const reveal = revealNext.current;
    if (reveal && reveal.tab === shown) {
      revealNext.current = null;
      const panel = document.getElementById(productPanelId(shown));
      if (panel) revealInView(panel, { focus: reveal.focus });
    }
  });

  if (visible.length < 2) return null;

  const select = (tab: ProductTab, focus: boolean) => {
    const panel = tab === shown ? document.getElementById(productPanelId(tab)) : null;
    // The panel on screen already: nothing renders again, so it is brought into view at once.
    if (panel) {
      revealInView(panel, { focus });
      return;
    }
    revealNext.current = { tab, focus };
    screen.getState().set({ selectedTab: tab });
  };

  return (
    <div role="tablist" aria-label={t("build.tabs.label")} data-product-tabs="" className="flex gap-(--spacing-lg) overflow-x-auto">
      {visible.map((tab) => {
        const active = tab === shown;
        return (
          <button
            key={tab}
            ref={(element) => {
              if (element) buttons.current.set(tab, element);
              else buttons.current.delete(tab);
            }}
            type="button"
            role="tab"
            id={productTabId(tab)}
            data-tab={tab}
            aria-selected={active}
            aria-controls={productPanelId(tab)}
            tabIndex={active ? 0 : -1}
            onClick={() => select(tab, true)}
            onKeyDown={(event) => {
              // The panel lies below the product's result in the page; Tab goes into it next.
              if (event.key === "Tab" && !event.shiftKey && active) {
                const panel = document.getElementById(productPanelId(tab));
                if (!panel) return;
                event.preventDefault();
                revealInView(panel, { focus: true });
                return;
              }
              if (event.key !== "ArrowRight" && event.key !== "ArrowLeft") return;
              event.preventDefault();
              const next = neighbourTab(visible, tab, event.key === "ArrowRight" ? 1 : -1);
              focusNext.current = next;
              select(next, false);
            }}
            className={
              "relative inline-flex items-center gap-(--spacing-xs) border-b-2 px-(--spacing-xs) py-(--spacing-sm) text-sm whitespace-nowrap " +
              // The ring is drawn inside the tab: the tab list scrolls sideways and would clip one outside.
              "focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-accent " +
              (active ? "border-accent font-medium text-text-primary" : "border-transparent text-text-muted hover:text-text-secondary")
            }
          >
            {t(`build.tabs.${tab}`)}
            {attention.has(tab) ? <Dot tone="warn" label={t("build.tabs.attention")} /> : null}
          </button>
        );
      })}
    </div>
  );
}

export function TopBar() {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      status: state.status,
      currentProjectId: state.currentProjectId,
      deployUrl: state.deployUrl,
      reset: state.reset,
      // A heal's change waits for the founder, or what an undo left waits untested.
      waiting: heldWaiting(state),
    })),
  );
  const saved = useProjectsStore((state) => state.projects.find((project) => project.id === s.currentProjectId));
  const live = liveStateOf(s.deployUrl, saved);
  const firstRow = !!saved && !isRunningStatus(s.status);
  const bar = useRef<HTMLElement>(null);
  useBarHeightOnRegion(bar);

  return (
    <header
      ref={bar}
      data-top-bar=""
      className="sticky top-0 z-20 -mx-(--spacing-lg) flex flex-col gap-(--spacing-sm) border-b border-border-default bg-bg-surface px-(--spacing-lg) pt-(--spacing-md)"
    >
      {firstRow && saved ? (
        <div className="flex min-w-0 items-center gap-(--spacing-md)">
          <button
            type="button"
            data-action="back"
            onClick={s.reset}
            className="shrink-0 rounded-sm text-sm text-text-secondary hover:text-text-primary focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-accent"
          >
            ← {t("build.nav.back")}
          </button>
          <span data-product-name="" title={saved.idea} className="min-w-0 flex-1 truncate font-medium text-text-primary">
            {productDisplayName(saved)}
          </span>
          {s.waiting ? (
            <span data-waiting={s.waiting} className="flex shrink-0 items-center gap-(--spacing-xs) text-xs text-warn">
              <Dot tone="warn" />
              {t(`build.nav.${s.waiting}`)}
            </span>
          ) : null}
          {live ? (
            <span data-live={live} className={`flex shrink-0 items-center gap-(--spacing-xs) text-xs ${live === "stale" ? "text-warn" : "text-positive"}`}>
              <Dot tone={live === "stale" ? "warn" : "positive"} />
              {t(live === "stale" ? "build.nav.liveStale" : "build.nav.live")}
            </span>
          ) : null}
        </div>
      ) : null}
      {s.status === "done" ? <ProductTabs /> : <div className="pb-(--spacing-sm)" />}
    </header>
  );
}
