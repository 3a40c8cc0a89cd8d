// Small layout pieces the workspace views share: a card, a kicker line in small capitals, a
// status dot, a quiet text button and a notice box. They compose the kit and the design tokens.

import type { ButtonHTMLAttributes, ReactNode } from "react";

import { Spinner } from "./Spinner";

export type Tone = "positive" | "warn" | "danger" | "muted" | "accent";

const toneText: Record<Tone, string> = {
  positive: "text-positive",
  warn: "text-warn",
  danger: "text-danger",
  muted: "text-text-muted",
  accent: "text-accent",
};

const toneDot: Record<Tone, string> = {
  positive: "bg-positive",
  warn: "bg-warn",
  danger: "bg-danger",
  muted: "bg-border-strong",
  accent: "bg-accent",
};

export function toneClass(tone: Tone): string {
  return toneText[tone];
}

export function Card({ children, className = "", ...rest }: { children: ReactNode; className?: string } & Record<`data-${string}`, string>) {
  return (
    <section className={`rounded-lg border border-border-subtle bg-bg-surface p-(--spacing-lg) ${className}`} {...rest}>
      {children}
    </section>
  );
}

export function Kicker({
  children,
  tone = "muted",
  className = "",
  as: Tag = "p",
  id,
}: {
  children: ReactNode;
  tone?: Tone;
  className?: string;
  as?: "p" | "h2" | "h3" | "span";
  id?: string;
}) {
  return (
    <Tag id={id} className={`text-xs font-medium tracking-wide uppercase ${toneText[tone]} ${className}`}>
      {children}
    </Tag>
  );
}

export function Dot({ tone, label }: { tone: Tone; label?: string }) {
  return (
    <span
      className={`inline-block size-[0.5rem] shrink-0 rounded-full ${toneDot[tone]}`}
      aria-hidden={label ? undefined : true}
      role={label ? "img" : undefined}
      aria-label={label}
    />
  );
}

export function TextButton({ className = "", type = "button", ...props }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type={type}
      className={
        "rounded-sm text-left text-sm text-accent underline-offset-2 hover:text-accent-hover hover:underline " +
        "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-accent disabled:opacity-40 " +
        className
      }
      {...props}
    />
  );
}

export function Notice({ tone, children, className = "", ...rest }: { tone: Tone; children: ReactNode; className?: string } & Record<`data-${string}`, string>) {
  const border = tone === "danger" ? "border-danger" : tone === "warn" ? "border-warn" : tone === "positive" ? "border-positive" : "border-border-default";
  return (
    <div role={tone === "danger" ? "alert" : undefined} className={`rounded-md border-l-4 ${border} bg-bg-raised px-(--spacing-md) py-(--spacing-sm) text-sm leading-relaxed ${className}`} {...rest}>
      {children}
    </div>
  );
}

// A spinner line: the work in progress and its words.
export function Working({ children, className = "" }: { children: ReactNode; className?: string }) {
  return (
    <p role="status" className={`flex items-center gap-(--spacing-sm) text-text-secondary ${className}`}>
      <Spinner />
      <span>{children}</span>
    </p>
  );
}
