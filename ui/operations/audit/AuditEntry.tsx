// The home view's way into a repository audit: one quiet line that opens a field for the
// repository and its Audit button. Starting it hands the root view over to the audit screen.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { SecondaryButton } from "../../shell/kit";
import { Kicker, TextButton } from "../../shell/kit/parts";
import type { Lang } from "../../shell/text";
import { useAuditStore } from "./auditStore";

export function AuditEntry({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const s = useAuditStore(useShallow((state) => ({ url: state.url, setUrl: state.setUrl, importAndAudit: state.importAndAudit })));
  const [open, setOpen] = useState(s.url.trim() !== "");
  const ready = s.url.trim() !== "";
  const start = () => {
    if (ready) void s.importAndAudit(lang === "en" ? "en" : "tr");
  };

  if (!open) {
    return (
      <TextButton data-action="audit-entry" aria-expanded={false} className="self-start" onClick={() => setOpen(true)}>
        {t("audit.entry.collapsed")}
      </TextButton>
    );
  }
  return (
    <form
      data-audit-entry=""
      className="nb-reveal flex flex-col gap-(--spacing-sm) border-t border-border-subtle pt-(--spacing-lg)"
      onSubmit={(event) => {
        event.preventDefault();
        start();
      }}
    >
      <Kicker as="span" id="audit-entry-label">
        {t("audit.entry.label")}
      </Kicker>
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <input
          type="text"
          data-audit-url=""
          autoFocus
          value={s.url}
          placeholder={t("audit.entry.placeholder")}
          aria-labelledby="audit-entry-label"
          spellCheck={false}
          autoCapitalize="off"
          autoComplete="off"
          onChange={(event) => s.setUrl(event.target.value)}
          className="min-w-[12rem] flex-1 rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) font-mono text-sm text-text-primary placeholder:font-sans placeholder:text-text-muted focus-visible:border-accent focus-visible:outline-2 focus-visible:outline-accent"
        />
        <SecondaryButton type="submit" data-action="audit-start" disabled={!ready}>
          {t("audit.entry.cta")}
        </SecondaryButton>
      </div>
    </form>
  );
}
