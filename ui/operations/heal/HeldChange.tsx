// A background heal held before anything ran: the files its agent changed that can run code on
// this machine, or why its checks could not run as a heal's must (no sandbox on this machine, no
// packages without the network); and the founder's two ways on — the checks, run as the founder's
// own, or the undo that puts the files back as the heal found them. Shown in the Status tab's health panel, and in place of a
// preview or a publish asked for meanwhile (neither runs the held files first).

import { useTranslation } from "react-i18next";

import { useBuildStore } from "../../pipeline/buildStore";
import type { RunnableHold } from "../../projects/projectsStore";
import { escapedName } from "../audit/repoText";
import { PrimaryButton, SecondaryButton } from "../../shell/kit";
import { Notice, Working } from "../../shell/kit/parts";
import type { Lang } from "../../shell/text";

const heldMessage = { sandbox: "observe.heal.heldSandbox", packages: "observe.heal.heldPackages" } as const;

export function HeldChange({ hold, lang }: { hold: RunnableHold; lang: Lang }) {
  const { t } = useTranslation();
  const continueHeldChange = useBuildStore((state) => state.continueHeldChange);
  const undoHeldChange = useBuildStore((state) => state.undoHeldChange);
  const undoing = useBuildStore((state) => state.heldUndoing);
  const left = useBuildStore((state) => state.heldUndoLeft);
  const busy = useBuildStore((state) => state.status !== "done" || state.deployStatus === "building" || state.deployStatus === "uploading" || state.heldUndoing);
  const canUndo = !!hold.saved && hold.files.length > 0 && !!undoHeldChange;
  return (
    <Notice tone="warn" data-heal-result="held" data-held-reason={hold.reason ?? "files"} className="flex flex-col gap-(--spacing-sm)">
      <p data-held-message="">{t(left ? "observe.heal.heldLeft" : hold.reason ? heldMessage[hold.reason] : "observe.heal.held")}</p>
      {hold.files.length > 0 ? (
        <ul data-held-files="" className="flex flex-col gap-(--spacing-xs)">
          {hold.files.map((file) => (
            <li key={file}>
              {/* The agent chose these names: written out, so that none can hide or reorder another. */}
              <code className="font-mono text-xs break-all">{escapedName(file)}</code>
            </li>
          ))}
        </ul>
      ) : null}
      <p className="text-xs text-text-muted">{t(hold.reason ? "observe.heal.heldReasonHint" : "observe.heal.heldHint")}</p>
      {canUndo ? <p className="text-xs text-text-muted">{t("observe.heal.heldUndoHint")}</p> : null}
      {undoing ? <Working>{t("observe.heal.heldUndoing")}</Working> : null}
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <PrimaryButton data-action="heal-continue" disabled={busy || !continueHeldChange} onClick={() => void continueHeldChange?.(lang)}>
          {t("observe.heal.heldGoOn")}
        </PrimaryButton>
        {canUndo ? (
          <SecondaryButton data-action="heal-undo" disabled={busy} onClick={() => void undoHeldChange?.()}>
            {t("observe.heal.heldUndo")}
          </SecondaryButton>
        ) : null}
      </div>
    </Notice>
  );
}
