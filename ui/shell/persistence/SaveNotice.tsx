// Over every screen while something could not be saved: what it means for the founder (nothing
// is lost while the application stays open) and a way to try again. It goes away by itself once
// a later write, a retry or the window's next focus has saved everything. When the storage folder
// could not be written at the start, there is nothing to retry: it says to reopen the application
// once the folder can be written, and why it cannot.

import { useEffect } from "react";
import { useTranslation } from "react-i18next";

import { SecondaryButton } from "../kit/buttons";
import { checkStorageFolder, retryUnsaved, useSaveHealthStore } from "./savedStorage";

function retry(): void {
  retryUnsaved();
  void checkStorageFolder();
}

export function SaveNotice() {
  const { t } = useTranslation();
  const unsaved = useSaveHealthStore((state) => state.unsaved.length > 0);
  const unwritable = useSaveHealthStore((state) => state.unwritable);
  const startedUnwritable = useSaveHealthStore((state) => state.startedUnwritable);

  useEffect(() => {
    void checkStorageFolder();
    window.addEventListener("focus", retry);
    return () => window.removeEventListener("focus", retry);
  }, []);

  if (!unsaved && unwritable === null && !startedUnwritable) return null;
  return (
    <div
      role="status"
      data-save-notice={startedUnwritable ? "started-unwritable" : ""}
      className={
        "nb-reveal mx-auto my-(--spacing-sm) flex w-[92vw] max-w-[640px] shrink-0 items-center " +
        "gap-(--spacing-md) rounded-lg border border-warn bg-bg-surface px-(--spacing-lg) py-(--spacing-sm) text-sm " +
        "text-text-primary shadow-lg print:hidden"
      }
    >
      <div className="min-w-0 flex-1">
        <p className="leading-snug">{t(startedUnwritable ? "storage.startedUnwritable" : "storage.unsaved")}</p>
        {unwritable ? (
          <p data-storage-reason="" className="mt-(--spacing-xs) text-xs wrap-anywhere text-text-muted">
            {t("storage.reason", { reason: unwritable })}
          </p>
        ) : null}
      </div>
      {startedUnwritable ? null : (
        <SecondaryButton data-action="save-again" className="shrink-0" onClick={retry}>
          {t("storage.retry")}
        </SecondaryButton>
      )}
    </div>
  );
}
