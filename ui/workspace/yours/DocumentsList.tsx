// The founder documents of the Yours tab, each by its generation status, and the viewer of the
// one the founder opened.

import { useState } from "react";
import { useTranslation } from "react-i18next";

import { classifyError, errorText } from "../../agent/errors";
import { agentTimeoutError } from "../../agent/runTypes";
import { useBuildStore, type CostedWork, type PaperKey } from "../../pipeline/buildStore";
import { stopDocument, useDocumentTimeouts } from "../../operations/documents/lateResult";
import { documentEntries, type DocumentEntry, type DocumentPlace } from "../../operations/documents/registry";
import { PrimaryButton, SecondaryButton } from "../../shell/kit";
import { toneClass } from "../../shell/kit/parts";
import { costLabel } from "../../shell/text";
import type { TabContentProps } from "../slots/slots";

function DocumentLine({ entry, lang, onOpen }: { entry: DocumentEntry; lang: TabContentProps["lang"]; onOpen(): void }) {
  const { t } = useTranslation();
  const status = useBuildStore(entry.status);
  const present = useBuildStore(entry.present);
  const canCreate = useBuildStore((state) => entry.canCreate?.(state) ?? true);
  const field = entry.field;
  const timedOut = useDocumentTimeouts((timeouts) => (field ? timeouts[field] === true : false));
  const failure = useBuildStore((state) => entry.failure?.(state) ?? null);
  // The entry's key names the paper kept with the product (and its cost) where there is one.
  const outdated = useBuildStore((state) => state.outdatedPapers.includes(entry.key as PaperKey));
  const cost = costLabel(useBuildStore((state) => state.workCostUsd[entry.key as CostedWork] ?? 0), lang);
  const ReadyAction = entry.ReadyAction;
  const create = (
    <SecondaryButton data-action={`${entry.key}-create`} disabled={!canCreate} onClick={() => void entry.create(lang)}>
      {t(entry.texts.create)}
    </SecondaryButton>
  );
  const line = entry.alwaysOpen ? (
    <SecondaryButton data-action={`${entry.key}-open`} onClick={onOpen}>
      {t(entry.texts.open)}
    </SecondaryButton>
  ) : status === "generating" ? (
      <div className="flex flex-wrap items-center gap-(--spacing-md)">
        <p role="status" className="text-sm text-text-muted">
          {t(entry.texts.generating)}
        </p>
        {field ? (
          <SecondaryButton data-action={`${entry.key}-stop`} onClick={() => stopDocument(useBuildStore, field)}>
            {t("build.building.stop")}
          </SecondaryButton>
        ) : null}
      </div>
    ) : status === "ready" && present ? (
      <div className="flex flex-col items-start gap-(--spacing-xs)">
        <div className="flex flex-wrap items-center gap-(--spacing-md)">
          <p className={`text-sm ${toneClass(outdated ? "muted" : "positive")}`}>{t(entry.texts.ready)}</p>
          <PrimaryButton data-action={`${entry.key}-open`} onClick={onOpen}>
            {t(entry.texts.open)}
          </PrimaryButton>
          {ReadyAction ? <ReadyAction /> : null}
          {entry.texts.refresh ? (
            <SecondaryButton data-action={`${entry.key}-refresh`} onClick={() => void entry.create(lang)}>
              {t(entry.texts.refresh)}
            </SecondaryButton>
          ) : outdated ? (
            <SecondaryButton data-action={`${entry.key}-regenerate`} disabled={!canCreate} onClick={() => void entry.create(lang)}>
              {t("build.papers.regenerate")}
            </SecondaryButton>
          ) : null}
        </div>
        {outdated ? (
          <p data-paper-outdated="" className={`text-sm ${toneClass("warn")}`}>
            {t("build.papers.outdated")}
          </p>
        ) : null}
        {cost ? (
          <p data-work-cost="" className="text-xs text-text-muted">
            {t("build.cost.line", { cost })}
          </p>
        ) : null}
      </div>
    ) : status === "error" ? (
      <div className="flex flex-col items-start gap-(--spacing-sm)">
        <p role="alert" className={`text-sm ${toneClass("danger")}`}>
          {timedOut ? errorText(agentTimeoutError, lang) : failure ? classifyError(failure, lang).message : t(entry.texts.error)}
        </p>
        {create}
      </div>
    ) : (
      create
    );
  return (
    <div
      data-document={entry.key}
      data-document-status={status}
      data-outdated={outdated && status === "ready" ? "" : undefined}
      className="flex flex-col items-start gap-(--spacing-sm)"
    >
      {line}
    </div>
  );
}

export interface DocumentsListProps extends TabContentProps {
  place?: DocumentPlace;
}

// The documents list stands under a rule below the investor zone; the zone opens with its own
// entries (the founder package) above its other blocks.
export function DocumentsList({ lang, place = "documents" }: DocumentsListProps) {
  const [open, setOpen] = useState<string | null>(null);
  const projectDir = useBuildStore((state) => state.projectDir);
  const entries = documentEntries(place);
  if (!projectDir || entries.length === 0) return null;
  const Viewer = entries.find((entry) => entry.key === open)?.Viewer;
  const frame =
    place === "documents"
      ? { "data-documents": "", className: "flex flex-col gap-(--spacing-md) border-t border-border-subtle pt-(--spacing-lg)" }
      : { "data-zone-documents": "", className: "flex flex-col gap-(--spacing-md)" };
  return (
    <div {...frame}>
      {entries.map((entry) => (
        <DocumentLine key={entry.key} entry={entry} lang={lang} onOpen={() => setOpen(entry.key)} />
      ))}
      {Viewer ? <Viewer lang={lang} onClose={() => setOpen(null)} /> : null}
    </div>
  );
}
