// What the founder network's dialogs share: the look of their fields, a domain's label and the short
// "Copied ✓".

import type { TFunction } from "i18next";
import { useEffect, useRef, useState, type ReactNode } from "react";

import { talentDomains } from "./networkService";

export const fieldClass =
  "w-full rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) text-sm text-text-primary outline-none placeholder:text-text-muted focus-visible:border-accent focus-visible:outline-2 focus-visible:outline-accent disabled:opacity-60";

export const copiedShownMs = 1800;

export function useCopiedFlag(): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const flash = () => {
    if (timer.current) clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), copiedShownMs);
  };
  return [copied, flash];
}

// A domain the interface does not know (a newer service) shows under its own name.
export function domainLabel(t: TFunction, name: string): string {
  return (talentDomains as readonly string[]).includes(name) ? t(`talent.domains.${name}`) : name;
}

export function LabelledField({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-(--spacing-xs)">
      <label htmlFor={id} className="text-sm text-text-secondary">
        {label}
      </label>
      {children}
    </div>
  );
}
