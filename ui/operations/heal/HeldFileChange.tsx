// One held file's change, opened from the held view: what was there before the heal (its copy
// outside the product folder) and what the heal wrote, as a plain line diff in a modal of its
// own. The text is the agent's: shown inert, so that no control or direction character can hide
// or reorder a line; long files scroll; a file that is not text, or too large, says so.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { readHeldSides, type HeldSide } from "../../agent/heldCopies";
import type { RunnableHold } from "../../projects/projectsStore";
import { formatNumber } from "../../i18n/format";
import { Modal, SecondaryButton } from "../../shell/kit";
import { Working } from "../../shell/kit/parts";
import type { Lang } from "../../shell/text";
import { escapedName, inertText } from "../audit/repoText";
import { foldUnchanged, isChange, lineDiff, shownText, type DiffLine, type ShownLine, type ShownText } from "./heldDiff";

type Sides = { before: HeldSide; after: HeldSide };

// Tabs stay tabs (code is indented with them); every other acting character is written out.
function inertLine(text: string): string {
  return text.split("\t").map(inertText).join("\t");
}

function sizeText(bytes: number, lang: Lang): string {
  return bytes >= 1024 * 1024 ? `${formatNumber(bytes / (1024 * 1024), lang, { max: 1 })} MB` : `${formatNumber(Math.ceil(bytes / 1024), lang)} KB`;
}

const linkOf = (side: HeldSide) => (side.state === "bytes" || side.state === "large" || side.state === "link" ? (side.link ?? undefined) : undefined);

// The notes above the lines, and the lines, for the two sides as read.
function changeOf(sides: Sides, lang: Lang): { notes: { key: string; values?: Record<string, string> }[]; lines: ShownLine[] | null } {
  const notes: { key: string; values?: Record<string, string> }[] = [];
  const before = shownText(sides.before);
  const after = shownText(sides.after);
  const linkBefore = linkOf(sides.before);
  const linkAfter = linkOf(sides.after);
  if (linkBefore !== linkAfter) {
    if (linkBefore !== undefined) notes.push({ key: "linkBefore", values: { target: inertText(linkBefore ?? "?") } });
    if (linkAfter !== undefined) notes.push({ key: "linkAfter", values: { target: inertText(linkAfter ?? "?") } });
  }
  const cannotShow = (side: ShownText) => {
    if (side.state === "binary") notes.push({ key: "binary" });
    else if (side.state === "huge") notes.push({ key: "huge", values: { size: sizeText(side.bytes, lang) } });
  };
  const all = (lines: readonly string[], kind: DiffLine["kind"]): ShownLine[] => lines.map((text) => ({ kind, text }));

  if (after.state === "absent") {
    notes.push({ key: "removed" });
    cannotShow(before);
    return { notes, lines: before.state === "text" ? all(before.lines, "removed") : null };
  }
  if (after.state === "unknown") {
    notes.push({ key: "unreadable" });
    return { notes, lines: null };
  }
  if (after.state !== "text") {
    cannotShow(after);
    return { notes, lines: null };
  }
  if (before.state === "absent") {
    notes.push({ key: "added" });
    return { notes, lines: all(after.lines, "added") };
  }
  if (before.state !== "text") {
    if (before.state === "unknown") notes.push({ key: "unknownBefore" });
    else cannotShow(before);
    return { notes, lines: all(after.lines, "same") };
  }
  const diff = lineDiff(before.lines, after.lines);
  if (!diff.some(isChange)) {
    notes.push({ key: "same" });
    return { notes, lines: null };
  }
  notes.push({ key: "legend" });
  if (diff.some((line) => line.comma)) notes.push({ key: "comma" });
  return { notes, lines: foldUnchanged(diff) };
}

const marks = { same: " ", removed: "−", added: "+" } as const;
const lineTone = { same: "text-text-secondary", removed: "text-danger", added: "text-positive" } as const;

function ChangeLines({ lines }: { lines: ShownLine[] }) {
  const { t } = useTranslation();
  return (
    <div
      data-held-diff=""
      className="max-h-[60vh] overflow-auto rounded-md border border-border-subtle bg-bg-raised py-(--spacing-sm) font-mono text-xs leading-relaxed [tab-size:4]"
    >
      {lines.map((line, index) =>
        line.kind === "folded" ? (
          <p key={index} data-diff-line="folded" className="px-(--spacing-md) text-text-muted italic">
            … {t("observe.heal.change.folded", { count: line.count })} …
          </p>
        ) : (
          <p key={index} data-diff-line={line.kind} className={`flex gap-(--spacing-sm) px-(--spacing-md) whitespace-pre ${lineTone[line.kind]}`}>
            <span aria-hidden="true" className="w-[1ch] shrink-0 select-none">
              {marks[line.kind]}
            </span>
            <span>
              {inertLine(line.text)}
              {line.comma ? (
                <span data-diff-comma={line.comma} className={line.comma === "added" ? "text-positive" : "text-danger line-through"}>
                  ,<span className="sr-only"> {t(line.comma === "added" ? "observe.heal.change.commaAdded" : "observe.heal.change.commaRemoved")}</span>
                </span>
              ) : null}
            </span>
          </p>
        ),
      )}
    </div>
  );
}

export interface HeldFileChangeProps {
  productId: string;
  folder: string;
  hold: RunnableHold;
  file: string;
  lang: Lang;
  onClose(): void;
  read?: typeof readHeldSides;
}

export function HeldFileChange({ productId, folder, hold, file, lang, onClose, read = readHeldSides }: HeldFileChangeProps) {
  const { t } = useTranslation();
  const [sides, setSides] = useState<Sides | null>(null);
  useEffect(() => {
    let live = true;
    const unknown: Sides = { before: { state: "unknown" }, after: { state: "unknown" } };
    read(productId, folder, hold, file).then(
      (read) => live && setSides(read),
      () => live && setSides(unknown),
    );
    return () => {
      live = false;
    };
  }, [read, productId, folder, hold, file]);
  const name = escapedName(file);
  const change = sides ? changeOf(sides, lang) : null;
  return (
    <Modal
      title={<code className="font-mono text-sm break-all">{name}</code>}
      ariaLabel={t("observe.heal.change.label", { file: name })}
      onClose={onClose}
      maxWidth="xl"
      footer={
        <SecondaryButton data-action="held-change-close" onClick={onClose}>
          {t("observe.heal.change.close")}
        </SecondaryButton>
      }
    >
      <div data-held-change={file} className="flex flex-col gap-(--spacing-md)">
        {change ? (
          <>
            {change.notes.map((note) => (
              <p key={note.key} data-change-note={note.key} className="text-sm leading-relaxed break-words text-text-secondary">
                {t(`observe.heal.change.${note.key}`, note.values ?? {})}
              </p>
            ))}
            {change.lines ? <ChangeLines lines={change.lines} /> : null}
          </>
        ) : (
          <Working>{t("observe.heal.change.loading")}</Working>
        )}
      </div>
    </Modal>
  );
}
