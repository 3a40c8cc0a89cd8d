import type { ReactNode } from "react";

export function LogBox({ children, className = "" }: { children?: ReactNode; className?: string }) {
  return (
    <pre
      className={
        "max-h-[42vh] overflow-auto rounded-md border border-border-subtle bg-bg-surface p-(--spacing-md) " +
        `font-mono text-xs leading-[1.6] whitespace-pre-wrap break-words [overflow-wrap:anywhere] text-text-secondary ${className}`
      }
    >
      {children}
    </pre>
  );
}
