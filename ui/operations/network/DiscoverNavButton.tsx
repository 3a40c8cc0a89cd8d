// The discover button of the root view; the directory it opens is loaded when first opened.

import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useAuthStore } from "../../account/authStore";
import { useUiStore } from "../../shell/kit";

// At the top centre of the window, in the frame's row above the screen: it never floats over a
// heading or the workspace's sticky bar.
export function DiscoverNavButton() {
  const { t } = useTranslation();
  const shown = useAuthStore((s) => s.ecosystem && typeof s.nirabToken === "string" && s.nirabToken !== "");
  const { open, setOpen } = useUiStore(useShallow((s) => ({ open: s.discoverOpen, setOpen: s.setDiscoverOpen })));
  if (!shown || open) return null;
  return (
    <button
      type="button"
      data-action="discover-open"
      onClick={() => setOpen(true)}
      className="inline-flex items-center gap-(--spacing-xs) rounded-full border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-xs) text-sm text-text-secondary shadow-sm hover:border-accent hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent print:hidden"
    >
      <span aria-hidden="true" className="text-accent">
        ◎
      </span>
      {t("discover.nav")}
    </button>
  );
}
