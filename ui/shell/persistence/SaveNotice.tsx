// Over every screen while something could not be saved: what it means for the founder (nothing
// is lost while the application stays open) and a way to try again. It goes away by itself once
// a later write, a retry or the window's next focus has saved everything. When the storage folder
// could not be written at the start, there is nothing to retry: it says to reopen the application
// once the folder can be written, and why it cannot. Apart from that, once, when part of what was
// stored could not be read and was set aside.

import { useEffect } from "react";
import { useTranslation } from "react-i18next";

import { SecondaryButton } from "../kit/buttons";
import { checkStorageFolder, dismissSetAside, retryUnsaved, useSaveHealthStore, useSetAsideStore } from "./savedStorage";

const noticeBox =
  "nb-reveal mx-auto my-(--spacing-sm) flex w-[92vw] max-w-[640px] shrink-0 items-center " +
  "gap-(--spacing-md) rounded-lg border border-warn bg-bg-surface px-(--spacing-lg) py-(--spacing-sm) text-sm " +
  "text-text-primary shadow-lg print:hidden";

// Once, after part of the stored products could not be read and was set aside instead of lost.
function SetAsideNotice() {
  const { t } = useTranslation();
  return (
    <div role="status" data-set-aside-notice="" className={noticeBox}>
      <p className="min-w-0 flex-1 leading-snug">{t("storage.setAside")}</p>
      <SecondaryButton data-action="set-aside-ok" className="shrink-0" onClick={dismissSetAside}>
        {t("storage.setAsideOk")}
      </SecondaryButton>
    </div>
  );
}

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

  const setAside = useSetAsideStore((state) => state.keys.length > 0);

  if (!unsaved && unwritable === null && !startedUnwritable) return setAside ? <SetAsideNotice /> : null;
  return (
    <div
      role="status"
      data-save-notice={startedUnwritable ? "started-unwritable" : ""}
      className={noticeBox}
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
