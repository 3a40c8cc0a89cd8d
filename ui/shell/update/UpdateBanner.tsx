// Always mounted at the bottom of the window: finds a newer version, offers it, installs it and
// restarts into it; when self-update fails it sends the founder to the manual download, on Linux
// with a ready-made terminal command.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { i18n } from "../../i18n";
import { PrimaryButton } from "../kit/buttons";
import { CommandBox } from "../kit/CommandBox";
import {
  checkForUpdate,
  installUpdate,
  isLinuxHost,
  linuxInstallCommand,
  notifyUpdateOnce,
  openDownloadPage,
  startUpdateChecks,
  type UpdateInfo,
} from "./updates";

type Phase = "idle" | "installing" | "error";

export { copiedResetMs } from "../kit/CommandBox";

// Both stand in the frame's flow just above the foot row, so neither covers the screen or the
// preferences bar at any window width or type size.
const inFrame = "mx-auto my-(--spacing-sm) shrink-0";

const pill =
  `nb-reveal ${inFrame} flex max-w-[calc(100vw-2*var(--spacing-lg))] ` +
  "items-center gap-(--spacing-md) rounded-full border border-border-default bg-bg-surface py-(--spacing-xs) " +
  "pr-(--spacing-xs) pl-(--spacing-lg) text-sm text-text-primary shadow-lg print:hidden";

export function UpdateBanner() {
  const { t } = useTranslation();
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [phase, setPhase] = useState<Phase>("idle");

  useEffect(
    () =>
      startUpdateChecks({
        check: checkForUpdate,
        onFound: (found) => {
          setUpdate(found);
          if (!document.hasFocus()) {
            void notifyUpdateOnce(found.version ?? "", i18n.t("update.notifTitle"), i18n.t("update.notifBody"));
          }
        },
      }),
    [],
  );

  if (!update) return null;

  const install = async () => {
    setPhase("installing");
    try {
      await installUpdate();
    } catch (error) {
      console.error("Güncelleme kurulamadı:", error);
    }
    // Still here: the restart did not take the application down, or there was nothing to install.
    setPhase("error");
  };

  if (phase === "error" && isLinuxHost()) {
    return (
      <div
        role="status"
        data-update-banner="linux"
        className={
          `nb-reveal ${inFrame} flex w-[92vw] max-w-[640px] flex-col ` +
          "gap-(--spacing-sm) rounded-lg border border-border-default bg-bg-surface p-(--spacing-lg) text-sm text-text-primary shadow-lg print:hidden"
        }
      >
        <p className="leading-snug">{t("update.linuxIntro")}</p>
        <p className="text-xs text-text-muted">{t("update.debLabel")}</p>
        <CommandBox command={linuxInstallCommand()} copyLabel={t("update.copy")} copiedLabel={t("update.copied")} />
        <button
          type="button"
          onClick={() => void openDownloadPage().catch(() => {})}
          className="self-start text-xs text-text-muted underline underline-offset-2 hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent"
        >
          {t("update.otherFormats")}
        </button>
      </div>
    );
  }

  return (
    <div role="status" data-update-banner={phase} className={pill}>
      <span aria-hidden="true" className="size-2 shrink-0 rounded-full bg-accent" />
      <span className="min-w-0 leading-snug">
        {phase === "error" ? t("update.errorManual") : t("update.available", { version: update.version ?? "" })}
      </span>
      {phase === "error" ? (
        <PrimaryButton className="shrink-0" onClick={() => void openDownloadPage().catch(() => {})}>
          {t("update.download")}
        </PrimaryButton>
      ) : (
        <PrimaryButton className="shrink-0" disabled={phase === "installing"} onClick={() => void install()}>
          {phase === "installing" ? t("update.installing") : t("update.install")}
        </PrimaryButton>
      )}
    </div>
  );
}
