// Over every screen while something could not be saved: what it means for the founder (nothing
// is lost while the application stays open) and a way to try again. It goes away by itself once
// a later write, a retry or the window's next focus has saved everything.

import { useEffect } from "react";
import { useTranslation } from "react-i18next";

import { SecondaryButton } from "../kit/buttons";
import { retryUnsaved, useSaveHealthStore } from "./savedStorage";

export function SaveNotice() {
  const { t } = useTranslation();
  const unsaved = useSaveHealthStore((state) => state.unsaved.length > 0);

  useEffect(() => {
    if (!unsaved) return;
    const retry = () => void retryUnsaved();
    window.addEventListener("focus", retry);
    return () => window.removeEventListener("focus", retry);
  }, [unsaved]);

  if (!unsaved) return null;
  return (
    <div
      role="status"
      data-save-notice=""
      className={
        "nb-reveal mx-auto my-(--spacing-sm) flex w-[92vw] max-w-[640px] shrink-0 items-center " +
        "gap-(--spacing-md) rounded-lg border border-warn bg-bg-surface px-(--spacing-lg) py-(--spacing-sm) text-sm " +
        "text-text-primary shadow-lg print:hidden"
      }
    >
      <p className="min-w-0 flex-1 leading-snug">{t("storage.unsaved")}</p>
      <SecondaryButton data-action="save-again" className="shrink-0" onClick={() => void retryUnsaved()}>
        {t("storage.retry")}
      </SecondaryButton>
    </div>
  );
}
