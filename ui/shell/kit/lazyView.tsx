// A view whose code is fetched the first time it is shown. Views that are not on screen at start
// (the finished product's tabs, the modal panels, the other areas' screens) stay out of the
// start-up script, so the web process never parses or holds them until the founder opens one.
// Every chunk is embedded in the binary and served by the asset scheme: loading needs no network
// and takes a few milliseconds, during which the view's place shows that it is opening instead of
// staying blank.

import { lazy, Suspense, type ComponentType } from "react";
import { useTranslation } from "react-i18next";

import { Spinner } from "./Spinner";

export type LazyPlace = "inline" | "overlay";

function Opening({ place }: { place: LazyPlace }) {
  const { t } = useTranslation();
  const status = (
    <p role="status" data-view-loading="" className="flex items-center gap-(--spacing-sm) text-sm text-text-secondary">
      <Spinner />
      <span>{t("lazyView.loading")}</span>
    </p>
  );
  if (place === "inline") return status;
  // Where a dialog is about to stand, so the click visibly did something.
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-[rgb(0_0_0/0.45)] p-(--spacing-lg)">
      <div className="rounded-lg border border-border-default bg-bg-surface px-(--spacing-lg) py-(--spacing-md) shadow-2xl">{status}</div>
    </div>
  );
}

// `load` names the module once, in the import() call, so the bundler can cut it into its own chunk.
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>, place: LazyPlace = "inline"): ComponentType<P> {
  const View = lazy(() => load().then((component) => ({ default: component })));
  function LazyView(props: P) {
    return (
      <Suspense fallback={<Opening place={place} />}>
        <View {...props} />
      </Suspense>
    );
  }
  return LazyView;
}
