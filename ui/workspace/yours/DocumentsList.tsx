// The founder documents of the Yours tab, each by its generation status, and the viewer of the
// one the founder opened.

import { useState } from "react";
import { useTranslation } from "react-i18next";

import { classifyError } from "../../agent/errors";
import { useBuildStore } from "../../pipeline/buildStore";
import { documentEntries, type DocumentEntry } from "../../operations/documents/registry";
import { PrimaryButton, SecondaryButton } from "../../shell/kit";
import { toneClass } from "../../shell/kit/parts";
import type { TabContentProps } from "../slots/slots";

function DocumentLine({ entry, lang, onOpen }: { entry: DocumentEntry; lang: TabContentProps["lang"]; onOpen(): void }) {
  const { t } = useTranslation();
  const status = useBuildStore(entry.status);
  const present = useBuildStore(entry.present);
  const canCreate = useBuildStore((state) => entry.canCreate?.(state) ?? true);
  const failure = useBuildStore((state) => entry.failure?.(state) ?? null);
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
      <div className="flex flex-wrap items-center gap-(--spacing-md)">
        <p className={`text-sm ${toneClass("positive")}`}>{t(entry.texts.ready)}</p>
        <PrimaryButton data-action={`${entry.key}-open`} onClick={onOpen}>
          {t(entry.texts.open)}
        </PrimaryButton>
        {ReadyAction ? <ReadyAction /> : null}
        {entry.texts.refresh ? (
          <SecondaryButton data-action={`${entry.key}-refresh`} onClick={() => void entry.create(lang)}>
            {t(entry.texts.refresh)}
          </SecondaryButton>
        ) : null}
      </div>
    ) : status === "error" ? (
      <div className="flex flex-col items-start gap-(--spacing-sm)">
        <p role="alert" className={`text-sm ${toneClass("danger")}`}>
          {failure ? classifyError(failure, lang).message : t(entry.texts.error)}
        </p>
        {create}
      </div>
    ) : (
      create
    );
  return (
    <div data-document={entry.key} data-document-status={status} className="flex flex-col items-start gap-(--spacing-sm)">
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
