// What the founder network's dialogs share: the look of their fields and the short "Copied ✓".

import { useEffect, useRef, useState } from "react";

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
