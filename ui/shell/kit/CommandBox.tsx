// A terminal command the founder runs by hand: the line in a monospace box that scrolls sideways
// instead of wrapping (a wrapped command pastes as two), and a copy button that confirms for two
// seconds. A failed copy changes nothing: the line is still there to select.

import { useEffect, useRef, useState } from "react";

import { PrimaryButton } from "./buttons";

export const copiedResetMs = 2000;

export async function copyText(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function CommandBox({ command, copyLabel, copiedLabel }: { command: string; copyLabel: string; copiedLabel: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const copy = async () => {
    if (!(await copyText(command))) return;
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), copiedResetMs);
  };

  return (
    <div className="flex items-stretch gap-(--spacing-sm)">
      <code
        data-install-command=""
        className="min-w-0 flex-1 overflow-x-auto overflow-y-hidden rounded-md border border-border-subtle bg-bg-raised px-(--spacing-md) py-(--spacing-sm) font-mono text-xs leading-relaxed whitespace-nowrap"
      >
        {command}
      </code>
      <PrimaryButton data-action="copy-command" className="shrink-0" onClick={() => void copy()}>
        {copied ? copiedLabel : copyLabel}
      </PrimaryButton>
    </div>
  );
}
