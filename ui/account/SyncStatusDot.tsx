// The cloud-sync indicator at the right of the account row, shown while an account is connected. A failure
// reads calmly as "pending": the projects are safe locally and the retry runs in the background.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { i18n } from "../i18n";
import { formatClock } from "../i18n/format";
import { useAuthStore } from "./authStore";
import { syncCurrentProjects, useSyncStatusStore, type SyncState } from "./sync";

const dotClass: Record<SyncState, string> = {
  idle: "bg-border-strong",
  syncing: "bg-accent animate-pulse",
  synced: "bg-positive",
  error: "bg-text-muted",
};

// Two-digit hour and minute in the interface's language.
export function syncTimeText(at: number, language: string = i18n.language): string {
  return formatClock(at, language);
}

export function SyncStatusDot() {
  const { t } = useTranslation();
  const hasToken = useAuthStore((state) => !!state.nirabToken);
  const { status, lastSyncedAt } = useSyncStatusStore(useShallow(({ status, lastSyncedAt }) => ({ status, lastSyncedAt })));
  const [infoOpen, setInfoOpen] = useState(false);
  const popoverRef = useRef<HTMLDivElement>(null);
  const infoButtonRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!infoOpen) return;
    const onPointerDown = (event: MouseEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (!target || popoverRef.current?.contains(target) || infoButtonRef.current?.contains(target)) return;
      setInfoOpen(false);
    };
    document.addEventListener("mousedown", onPointerDown);
    return () => document.removeEventListener("mousedown", onPointerDown);
  }, [infoOpen]);

  if (!hasToken) return null;

  const text = status === "synced" && lastSyncedAt !== null ? t("sync.lastSynced", { time: syncTimeText(lastSyncedAt, i18n.language) }) : t(`sync.${status}`);

  return (
    <div data-sync-indicator={status} className="relative z-30 print:hidden">
      <div className="flex items-center gap-(--spacing-sm) rounded-full border border-border-subtle bg-bg-surface px-(--spacing-md) py-(--spacing-xs) text-xs text-text-secondary shadow-sm">
        <span aria-hidden="true" className={`size-2 shrink-0 rounded-full ${dotClass[status]}`} />
        <span data-sync-text="">{text}</span>
        {status === "error" ? (
          <button
            type="button"
            data-sync-retry=""
            onClick={() => void syncCurrentProjects()}
            className="text-accent underline underline-offset-2 hover:text-accent-hover focus-visible:outline-2 focus-visible:outline-accent"
          >
            {t("sync.retry")}
          </button>
        ) : null}
        <button
          ref={infoButtonRef}
          type="button"
          aria-label={t("sync.infoAria")}
          aria-expanded={infoOpen}
          onClick={() => setInfoOpen((open) => !open)}
          className="inline-flex size-[1.25em] shrink-0 items-center justify-center rounded-full border border-current text-[0.8em] leading-none text-text-muted hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent"
        >
          i
        </button>
      </div>
      {infoOpen ? (
        // 300 px at the default type size, growing with it like the text inside.
        <div
          ref={popoverRef}
          role="dialog"
          aria-label={t("sync.infoTitle")}
          className="nb-reveal absolute top-full right-0 mt-(--spacing-sm) w-[max(300px,16.75rem)] max-w-[calc(100vw-2*var(--spacing-md))] rounded-lg border border-border-default bg-bg-surface p-(--spacing-md) text-xs text-text-secondary shadow-lg"
        >
          <p className="mb-(--spacing-xs) font-medium text-text-primary">{t("sync.infoTitle")}</p>
          <p className="leading-relaxed">{t("sync.infoBody")}</p>
        </div>
      ) : null}
    </div>
  );
}
