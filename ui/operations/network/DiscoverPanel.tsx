// The full-window directory of the founder network: builders' public profiles and the experts
// the service has vetted. Experts are only browsed here; an introduction is asked for from a
// product's own "Find an expert".

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { formatNumber } from "../../i18n/format";
import { SecondaryButton, useUiStore } from "../../shell/kit";
import { openUrl } from "../../shell/services";
import { Working } from "../../shell/kit/parts";
import { domainLabel, fieldClass } from "./fields";
import { browseTalent, fetchDiscover, publicPageUrl, talentDomains, type DirectoryEntry, type Expert } from "./networkService";

// Pitch or summary, any letter case; the ready box keeps only investment-ready builders.
export function filterDirectory(entries: readonly DirectoryEntry[], search: string, onlyReady: boolean): DirectoryEntry[] {
  const wanted = search.trim().toLocaleLowerCase();
  return entries.filter((entry) => {
    if (onlyReady && !entry.ready) return false;
    if (wanted === "") return true;
    return [entry.pitch, entry.summary].some((text) => typeof text === "string" && text.toLocaleLowerCase().includes(wanted));
  });
}

const clamp3 = "line-clamp-3";

function FoundersTab() {
  const { t, i18n } = useTranslation();
  const [entries, setEntries] = useState<DirectoryEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [search, setSearch] = useState("");
  const [onlyReady, setOnlyReady] = useState(false);

  useEffect(() => {
    let current = true;
    fetchDiscover(200)
      .then((items) => current && setEntries(items))
      .catch((failure: unknown) => {
        console.warn("discover:", failure);
        if (current) setFailed(true);
      });
    return () => {
      current = false;
    };
  }, []);

  const shown = entries ? filterDirectory(entries, search, onlyReady) : [];
  return (
    <div data-discover-founders={failed ? "error" : entries ? "ready" : "loading"} className="flex flex-col gap-(--spacing-md)">
      <p className="text-sm leading-relaxed text-text-secondary">{t("discover.intro")}</p>
      <div className="flex flex-wrap items-center gap-(--spacing-md)">
        <input
          type="search"
          data-discover-search=""
          aria-label={t("discover.search")}
          placeholder={t("discover.search")}
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          className={`${fieldClass} max-w-sm flex-1`}
        />
        <label className="inline-flex items-center gap-(--spacing-xs) text-sm text-text-secondary">
          <input type="checkbox" data-discover-ready="" checked={onlyReady} onChange={(event) => setOnlyReady(event.target.checked)} className="size-[1em] shrink-0 accent-accent" />
          {t("discover.onlyReady")}
        </label>
      </div>
      {failed ? (
        <p role="alert" className="text-sm text-danger">
          {t("discover.error")}
        </p>
      ) : !entries ? (
        <Working>{t("discover.loading")}</Working>
      ) : shown.length === 0 ? (
        <p className="text-sm text-text-muted">{t("discover.empty")}</p>
      ) : (
        <ul className="grid grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-(--spacing-md)">
          {shown.map((entry) => (
            <li key={entry.slug}>
              <button
                type="button"
                data-founder={entry.slug}
                onClick={() => void openUrl(publicPageUrl(entry.slug)).catch(() => {})}
                className="flex h-full w-full flex-col gap-(--spacing-xs) rounded-lg border border-border-subtle bg-bg-raised p-(--spacing-md) text-left hover:border-accent focus-visible:outline-2 focus-visible:outline-accent"
              >
                <span className="flex flex-wrap items-center gap-(--spacing-xs) text-xs">
                  <span className="rounded-full border border-positive px-(--spacing-sm) py-px text-positive">
                    {"✓ "}
                    {t("discover.gates", { n: entry.gates_passed ?? 0, total: entry.gates_total ?? 6 })}
                  </span>
                  {entry.ready ? <span className="text-accent">{t("discover.ready")}</span> : null}
                  {entry.live ? <span className="text-positive">{` · ${t("discover.live")}`}</span> : null}
                </span>
                <span className="text-sm font-medium text-text-primary">{entry.pitch || t("discover.untitled")}</span>
                {entry.summary ? <span className={`text-sm text-text-secondary ${clamp3}`}>{entry.summary}</span> : null}
                <span className="mt-auto text-xs text-text-muted">{t("discover.views", { n: formatNumber(entry.view_count ?? 0, i18n.language) })}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function ExpertsTab() {
  const { t } = useTranslation();
  const [domain, setDomain] = useState("");
  const [experts, setExperts] = useState<Expert[] | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let current = true;
    setExperts(null);
    setFailed(false);
    browseTalent(domain || undefined)
      .then((items) => current && setExperts(items))
      .catch((failure: unknown) => {
        console.warn("talent browse:", failure);
        if (current) setFailed(true);
      });
    return () => {
      current = false;
    };
  }, [domain]);

  return (
    <div data-discover-experts={failed ? "error" : experts ? "ready" : "loading"} className="flex flex-col gap-(--spacing-md)">
      <p className="text-sm leading-relaxed text-text-secondary">{t("discover.talentIntro")}</p>
      <select
        data-discover-domain=""
        aria-label={t("discover.talentDomainLabel")}
        value={domain}
        onChange={(event) => setDomain(event.target.value)}
        className={`${fieldClass} max-w-xs`}
      >
        <option value="">{t("discover.talentAllDomains")}</option>
        {talentDomains.map((name) => (
          <option key={name} value={name}>
            {t(`talent.domains.${name}`)}
          </option>
        ))}
      </select>
      {failed ? (
        <p role="alert" className="text-sm text-danger">
          {t("discover.talentError")}
        </p>
      ) : !experts ? (
        <Working>{t("discover.loading")}</Working>
      ) : experts.length === 0 ? (
        <p className="text-sm text-text-muted">{t("discover.talentEmpty")}</p>
      ) : (
        <ul className="grid grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-(--spacing-md)">
          {experts.map((expert) => (
            <li key={expert.id} data-expert={expert.id} className="flex flex-col gap-(--spacing-xs) rounded-lg border border-border-subtle bg-bg-raised p-(--spacing-md)">
              <span className="text-sm font-medium text-text-primary">{expert.display_name}</span>
              {expert.headline ? <span className="text-sm text-text-secondary">{expert.headline}</span> : null}
              {expert.domains?.length ? (
                <span className="flex flex-wrap gap-(--spacing-xs)">
                  {expert.domains.map((name) => (
                    <span key={name} className="rounded-full bg-accent-muted px-(--spacing-sm) py-px text-xs text-accent">
                      {domainLabel(t, name)}
                    </span>
                  ))}
                </span>
              ) : null}
              {expert.bio ? <span className={`text-sm text-text-secondary ${clamp3}`}>{expert.bio}</span> : null}
              {expert.vetted_note ? <span className="text-xs text-text-muted italic">{expert.vetted_note}</span> : null}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

type DiscoverTab = "founders" | "talent";

export function DiscoverPanel() {
  const { t } = useTranslation();
  const close = useUiStore((s) => s.setDiscoverOpen);
  const [tab, setTab] = useState<DiscoverTab>("founders");
  // A tab is made the first time it is chosen and then only hidden, so going back to it does
  // not load it again.
  const [made, setMade] = useState<ReadonlySet<DiscoverTab>>(new Set(["founders"]));
  const choose = (next: DiscoverTab) => {
    setTab(next);
    setMade((seen) => (seen.has(next) ? seen : new Set([...seen, next])));
  };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") close(false);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [close]);

  const tabs: { id: DiscoverTab; label: string }[] = [
    { id: "founders", label: t("discover.tabFounders") },
    { id: "talent", label: t("discover.tabTalent") },
  ];
  return (
    <div data-discover-panel={tab} role="dialog" aria-modal="true" aria-labelledby="discover-heading" className="fixed inset-0 z-40 overflow-y-auto bg-bg-canvas">
      <div className="mx-auto flex max-w-[980px] flex-col gap-(--spacing-lg) px-(--spacing-lg) py-(--spacing-xl)">
        <div className="flex items-center justify-between gap-(--spacing-md)">
          <h2 id="discover-heading" className="text-xl font-semibold text-text-primary">
            {t("discover.heading")}
          </h2>
          <SecondaryButton data-action="discover-close" onClick={() => close(false)}>
            {t("discover.close")}
          </SecondaryButton>
        </div>
        <div role="tablist" aria-label={t("discover.tabs")} className="flex gap-(--spacing-xs) border-b border-border-subtle">
          {tabs.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              role="tab"
              id={`discover-tab-${id}`}
              data-discover-tab={id}
              aria-selected={tab === id}
              aria-controls={`discover-pane-${id}`}
              onClick={() => choose(id)}
              className={
                "-mb-px border-b-2 px-(--spacing-md) py-(--spacing-sm) text-sm focus-visible:outline-2 focus-visible:outline-accent " +
                (tab === id ? "border-accent text-text-primary" : "border-transparent text-text-muted hover:text-text-primary")
              }
            >
              {label}
            </button>
          ))}
        </div>
        {tabs.map(({ id }) =>
          made.has(id) ? (
            <div key={id} id={`discover-pane-${id}`} role="tabpanel" aria-labelledby={`discover-tab-${id}`} hidden={tab !== id}>
              {id === "founders" ? <FoundersTab /> : <ExpertsTab />}
            </div>
          ) : null,
        )}
      </div>
    </div>
  );
}
