// The web-edit loop as the screen runs it: the listener for notes from the browser panel, the
// one starter of change requests with its address-change question, and "Show it on your product",
// which opens the running preview in the browser (starting it first when needed).

import { useCallback, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";

import { hostnameOf } from "../account/probe";
import { isIterateStarting, isStoreWorkBusy, useBuildStore } from "../pipeline/buildStore";
import { listenEvent, openUrl, confirm } from "../shell/services";
import { currentSavedRecord } from "./actions";
import { useScreenStore, type ScreenStore } from "./screenState";
import { publishDomain } from "../shell/settings";
import type { Lang } from "../shell/text";
import { ackWebEdit, createWebEditHandler, runWebChange, webEditEvent, type ChangeOutcome } from "./webEdit";

// The live address: the store's (published since the product was opened), else the saved one.
export function liveAddress(): string | null {
  return useBuildStore.getState().deployUrl ?? currentSavedRecord()?.deployUrl ?? null;
}

export function useRunWebChange(): (note: string, lang: Lang) => Promise<ChangeOutcome> {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const tRef = useRef(t);
  tRef.current = t;
  return useCallback(
    (note: string, lang: Lang) =>
      runWebChange(note, lang, {
        publishDomain: publishDomain(),
        confirmAddressChange: () => {
          const t = tRef.current;
          return confirm(t("build.iterate.urlWarnBody", { host: hostnameOf(liveAddress() ?? "") }), {
            title: t("build.iterate.urlWarnTitle"),
            kind: "warning",
            okLabel: t("build.iterate.urlWarnAnyway"),
            cancelLabel: t("build.iterate.urlWarnDomain"),
          });
        },
        openCustomDomain: () => screen.getState().set({ customDomainOpen: true }),
        iterate: (request, language, options) => useBuildStore.getState().iterate?.(request, language, options),
      }),
    [screen],
  );
}

async function openInBrowser(screen: ScreenStore, address: string): Promise<void> {
  screen.getState().set({ notice: useBuildStore.getState().previewHasEditor ? null : "noEditor" });
  try {
    await openUrl(address);
  } catch {
    screen.getState().set({ notice: "openFailed" });
  }
}

export function useOpenWebEdit(): () => void {
  const screen = useScreenStore();
  return useCallback(() => {
    screen.getState().set({ notice: null });
    const { previewStatus, previewUrl, startPreview, runnableHold } = useBuildStore.getState();
    if (previewStatus === "running" && previewUrl) {
      void openInBrowser(screen, previewUrl);
      return;
    }
    // The preview shows a held heal's files and the choice instead of starting: nothing to wait for.
    if (runnableHold) {
      void startPreview?.();
      return;
    }
    screen.getState().set({ pendingOpen: true, notice: "starting" });
    void startPreview?.();
  }, [screen]);
}

// Mounted once by the screen: the note listener and the preview watcher.
export function useWebEditLoop(lang: Lang): void {
  const screen = useScreenStore();
  const runChange = useRunWebChange();
  const latest = useRef({ lang, runChange });
  latest.current = { lang, runChange };

  useEffect(() => {
    const handle = createWebEditHandler({
      projectDir: () => useBuildStore.getState().projectDir,
      busy: () => isStoreWorkBusy(useBuildStore.getState()) || isIterateStarting(),
      now: () => Date.now(),
      lang: () => latest.current.lang,
      publishDomain,
      ack: ackWebEdit,
      setNotice: (notice) => screen.getState().set({ notice }),
      runWebChange: (note, language) => latest.current.runChange(note, language),
    });
    let unlisten: (() => void) | null = null;
    let unmounted = false;
    listenEvent<unknown>(webEditEvent, (payload) => {
      void handle(payload ?? {}).catch((failure) => console.error("[nirab] web-edit note:", failure));
    })
      .then((remove) => {
        if (unmounted) remove();
        else unlisten = remove;
      })
      .catch((failure) => console.error("[nirab] web-edit listener:", failure));
    return () => {
      unmounted = true;
      unlisten?.();
    };
  }, [screen]);

  const previewStatus = useBuildStore((state) => state.previewStatus);
  const previewUrl = useBuildStore((state) => state.previewUrl);
  useEffect(() => {
    const local = screen.getState();
    if (previewStatus === "running") {
      local.set({ notice: null });
      if (local.pendingOpen && previewUrl) {
        local.set({ pendingOpen: false });
        void openInBrowser(screen, previewUrl);
      }
    } else if (previewStatus === "error") {
      if (local.pendingOpen) local.set({ pendingOpen: false, notice: "startFailed" });
    } else if (previewStatus === "idle") {
      local.set({ pendingOpen: false });
    }
  }, [previewStatus, previewUrl, screen]);
}
