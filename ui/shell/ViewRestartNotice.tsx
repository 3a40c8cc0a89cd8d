// Once, after the shell loaded the interface again because the engine's web process died: a short
// word that the view was restarted and nothing was lost, until the founder dismisses it.

import { useState } from "react";
import { useTranslation } from "react-i18next";

import { CloseGlyph } from "./kit/icons";
import { viewWasRestarted } from "./viewRestart";

export function ViewRestartNotice({ restarted = viewWasRestarted }: { restarted?: () => boolean }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(restarted);
  if (!shown) return null;
  return (
    <div
      role="status"
      data-view-restarted=""
      className={
        "nb-reveal mx-auto my-(--spacing-sm) flex w-[92vw] max-w-[640px] shrink-0 items-center " +
        "gap-(--spacing-md) rounded-lg border border-border-default bg-bg-surface px-(--spacing-lg) py-(--spacing-sm) " +
        "text-sm text-text-primary shadow-lg print:hidden"
      }
    >
      <p className="min-w-0 flex-1 leading-snug">{t("viewRestart.notice")}</p>
      <button
        type="button"
        aria-label={t("viewRestart.dismiss")}
        title={t("viewRestart.dismiss")}
        onClick={() => setShown(false)}
        className="inline-flex shrink-0 items-center rounded-sm p-(--spacing-xs) text-text-muted hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent"
      >
        <CloseGlyph width="1em" height="1em" />
      </button>
    </div>
  );
}
