// The founder documents of the Yours tab, each by its generation status, and the viewer of the
// one the founder opened.

import { useState } from "react";
import { useTranslation } from "react-i18next";

import { useBuildStore, type CostedWork, type PaperKey } from "../../pipeline/buildStore";
import { documentEntries, type DocumentEntry } from "../../operations/documents/registry";
import { PrimaryButton, SecondaryButton } from "../../shell/kit";
import { toneClass } from "../../shell/kit/parts";
import { costLabel } from "../../shell/text";
import type { TabContentProps } from "../slots/slots";

function DocumentLine({ entry, lang, onOpen }: { entry: DocumentEntry; lang: TabContentProps["lang"]; onOpen(): void }) {
  const { t } = useTranslation();
  const status = useBuildStore(entry.status);
  const present = useBuildStore(entry.present);
  const canCreate = useBuildStore((state) => entry.canCreate?.(state) ?? true);
  // The entry's key names the paper kept with the product (and its cost) where there is one.
  const outdated = useBuildStore((state) => state.outdatedPapers.includes(entry.key as PaperKey));
  const cost = costLabel(useBuildStore((state) => state.workCostUsd[entry.key as CostedWork] ?? 0));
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
      <p role="status" className="text-sm text-text-muted">
        {t(entry.texts.generating)}
      </p>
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
          {t(entry.texts.error)}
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

export function DocumentsList({ lang }: TabContentProps) {
  const [open, setOpen] = useState<string | null>(null);
  const projectDir = useBuildStore((state) => state.projectDir);
  const entries = documentEntries();
  if (!projectDir || entries.length === 0) return null;
  const Viewer = entries.find((entry) => entry.key === open)?.Viewer;
  return (
    <div data-documents="" className="flex flex-col gap-(--spacing-md) border-t border-border-subtle pt-(--spacing-lg)">
      {entries.map((entry) => (
        <DocumentLine key={entry.key} entry={entry} lang={lang} onOpen={() => setOpen(entry.key)} />
      ))}
      {Viewer ? <Viewer lang={lang} onClose={() => setOpen(null)} /> : null}
    </div>
  );
}
