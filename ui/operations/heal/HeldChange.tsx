// A background heal held before anything ran: the files its agent changed that can run code on
// this machine, each with what it can make run and its change to open, or why its checks could
// not run as a heal's must (no sandbox on this machine, no packages without the network); and the
// founder's two ways on — the checks, run as the founder's own (and the republish when they pass),
// or the undo that puts the listed files back as the heal found them. Shown at the top of the
// finished product's page, and brought into sight whenever something is asked for that would run
// the held files. `HeldUndone` is what follows the undo: what went back, what stays untested.

import { useState } from "react";
import { useTranslation } from "react-i18next";

import { heldFileKind } from "../../agent/runnableFiles";
import { SandboxRemedy, useSandboxAnswer } from "../../agent/SandboxRemedy";
import { useBuildStore } from "../../pipeline/buildStore";
import { holdOrigin, type HealUndone, type RunnableHold } from "../../projects/projectsStore";
import { PrimaryButton, SecondaryButton } from "../../shell/kit";
import { Notice, TextButton, Working } from "../../shell/kit/parts";
import type { Lang } from "../../shell/text";
import { escapedName } from "../audit/repoText";
import { HeldFileChange } from "./HeldFileChange";

const heldMessage = { sandbox: "observe.heal.heldSandbox", packages: "observe.heal.heldPackages" } as const;

// Whose fix is held, as the held texts name it: the background check's, the founder's own "Fix
// it", or the fix of the founder's problem report.
export function useHeldFixName(): (hold: Pick<RunnableHold, "by" | "healFlow">) => string {
  const { t } = useTranslation();
  return (hold) => t(`observe.heal.whose.${holdOrigin(hold)}`);
}

function useHeldBusy() {
  return useBuildStore((state) => state.status !== "done" || state.deployStatus === "building" || state.deployStatus === "uploading" || state.heldUndoing);
}

// The checks as the founder's own; a heal of a flow also republishes when they pass.
export function HeldTestButton({ healFlow, lang }: { healFlow: string | null; lang: Lang }) {
  const { t } = useTranslation();
  const continueHeldChange = useBuildStore((state) => state.continueHeldChange);
  const busy = useHeldBusy();
  return (
    <PrimaryButton data-action="heal-continue" disabled={busy || !continueHeldChange} onClick={() => void continueHeldChange?.(lang)}>
      {t(healFlow ? "observe.heal.heldGoOn" : "observe.heal.heldTest")}
    </PrimaryButton>
  );
}

function HeldFiles({ hold, lang }: { hold: RunnableHold; lang: Lang }) {
  const { t } = useTranslation();
  const productId = useBuildStore((state) => state.currentProjectId);
  const folder = useBuildStore((state) => state.projectDir);
  const [open, setOpen] = useState<string | null>(null);
  return (
    <>
      <ul data-held-files="" className="flex flex-col">
        {hold.files.map((file) => (
          <li
            key={file}
            data-held-kind={heldFileKind(file)}
            className="flex flex-wrap items-center justify-between gap-x-(--spacing-md) gap-y-(--spacing-xs) border-t border-border-subtle py-(--spacing-sm) first:border-t-0 first:pt-0"
          >
            <span className="flex min-w-0 flex-1 flex-col gap-[2px]">
              {/* The agent chose these names: written out, so that none can hide or reorder another. */}
              <code data-held-file="" className="font-mono text-sm break-all text-text-primary">
                {escapedName(file)}
              </code>
              <span className="text-xs text-text-secondary">{t(`observe.heal.heldKinds.${heldFileKind(file)}`)}</span>
              {hold.unplaced?.[file] ? (
                <span data-held-why={hold.unplaced[file]} className="text-xs text-text-primary">
                  {t(`observe.heal.heldWhy.${hold.unplaced[file]}`)}
                </span>
              ) : null}
            </span>
            {productId && folder ? (
              <TextButton data-action="held-see" className="shrink-0" onClick={() => setOpen(file)}>
                {t("observe.heal.heldSee")}
              </TextButton>
            ) : null}
          </li>
        ))}
      </ul>
      {open && productId && folder ? <HeldFileChange productId={productId} folder={folder} hold={hold} file={open} lang={lang} onClose={() => setOpen(null)} /> : null}
    </>
  );
}

// What going on without the sandbox risks and what would remove the risk, in the workspace
// notice's own words, while the latest answer is that no sandbox can be made here: whatever the
// hold's reason, going on runs the held files, and without a sandbox it runs them unprotected. It
// stands before the button that takes the risk.
function HeldRisk() {
  const status = useSandboxAnswer();
  if (!status || status.available) return null;
  return (
    <div data-held-risk="" className="border-t border-border-subtle pt-(--spacing-sm)">
      <SandboxRemedy status={status} />
    </div>
  );
}

// A hold made for want of a sandbox says so only while the latest answer is still no: once a check
// finds the sandbox working, it says what going on now does.
function heldMessageKey(hold: RunnableHold, left: boolean, sandboxWorks: boolean): string {
  if (left) return "observe.heal.heldLeft";
  if (hold.reason === "sandbox" && sandboxWorks) return "observe.heal.heldSandboxNow";
  return hold.reason ? heldMessage[hold.reason] : "observe.heal.held";
}

export function HeldChange({ hold, lang }: { hold: RunnableHold; lang: Lang }) {
  const { t } = useTranslation();
  const sandbox = useSandboxAnswer();
  const sandboxWorks = !!sandbox?.available && !sandbox.hidden;
  const undoHeldChange = useBuildStore((state) => state.undoHeldChange);
  const undoing = useBuildStore((state) => state.heldUndoing);
  const left = useBuildStore((state) => state.heldUndoLeft);
  const busy = useHeldBusy();
  const fixName = useHeldFixName();
  const canUndo = !!hold.saved && hold.files.length > 0 && !!undoHeldChange;
  return (
    <Notice tone="warn" data-heal-result="held" data-held-reason={hold.reason ?? "files"} className="flex flex-col gap-(--spacing-sm)">
      <p data-held-message="">{t(heldMessageKey(hold, left, sandboxWorks), { fix: fixName(hold) })}</p>
      {hold.files.length > 0 ? <HeldFiles hold={hold} lang={lang} /> : null}
      <p className="text-xs text-text-muted">{t(hold.reason ? "observe.heal.heldReasonHint" : "observe.heal.heldHint")}</p>
      {canUndo ? <p className="text-xs text-text-muted">{t("observe.heal.heldUndoHint")}</p> : null}
      {undoing ? <Working>{t("observe.heal.heldUndoing")}</Working> : null}
      <HeldRisk />
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <HeldTestButton healFlow={hold.healFlow} lang={lang} />
        {canUndo ? (
          <SecondaryButton data-action="heal-undo" disabled={busy} onClick={() => void undoHeldChange?.()}>
            {t("observe.heal.heldUndo")}
          </SecondaryButton>
        ) : null}
      </div>
    </Notice>
  );
}

// After the undo: the files put back, the heal's other edits that stay untested, and the two ways
// on (the checks, or a change of the founder's, whose checks test them too).
export function HeldUndone({ undone, lang, onAskChange }: { undone: HealUndone; lang: Lang; onAskChange(): void }) {
  const { t } = useTranslation();
  return (
    <Notice tone="warn" data-heal-result="undone" className="flex flex-col gap-(--spacing-sm)">
      <p data-undone-message="">{t("observe.heal.undone")}</p>
      <ul data-undone-files="" className="flex flex-col gap-(--spacing-xs)">
        {undone.files.map((file) => (
          <li key={file}>
            <code className="font-mono text-sm break-all text-text-primary">{escapedName(file)}</code>
          </li>
        ))}
      </ul>
      <p>{t("observe.heal.undoneStays")}</p>
      <p className="text-text-secondary">{t("observe.heal.undoneNext")}</p>
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <HeldTestButton healFlow={undone.healFlow} lang={lang} />
        <SecondaryButton data-action="heal-ask-change" onClick={onAskChange}>
          {t("observe.heal.undoneChange")}
        </SecondaryButton>
      </div>
    </Notice>
  );
}
