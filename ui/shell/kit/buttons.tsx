// The two button styles and the toggle chip. Screens add layout classes; they never restyle.

import type { ButtonHTMLAttributes } from "react";

type ButtonProps = ButtonHTMLAttributes<HTMLButtonElement>;

const shape =
  "inline-flex items-center justify-center gap-(--spacing-sm) rounded-md px-(--spacing-lg) py-(--spacing-sm) " +
  "text-sm font-medium leading-snug transition-colors duration-(--duration-base) ease-(--ease-standard) " +
  "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-accent " +
  "disabled:cursor-not-allowed disabled:opacity-40";

export function PrimaryButton({ className = "", type = "button", ...props }: ButtonProps) {
  return (
    <button
      type={type}
      className={`${shape} bg-accent text-on-accent enabled:hover:bg-accent-hover ${className}`}
      {...props}
    />
  );
}

export function SecondaryButton({ className = "", type = "button", ...props }: ButtonProps) {
  return (
    <button
      type={type}
      className={`${shape} border border-border-default text-text-secondary enabled:hover:bg-bg-overlay ${className}`}
      {...props}
    />
  );
}

export function Chip({ active = false, className = "", type = "button", ...props }: ButtonProps & { active?: boolean }) {
  const look = active
    ? "border-accent bg-accent-muted text-accent"
    : "border-border-subtle bg-bg-raised text-text-secondary enabled:hover:border-border-default";
  return (
    <button
      type={type}
      aria-pressed={active}
      className={
        "inline-flex items-center gap-(--spacing-xs) rounded-md border px-(--spacing-md) py-(--spacing-xs) text-xs " +
        "transition-colors duration-(--duration-base) focus-visible:outline-2 focus-visible:outline-offset-2 " +
        `focus-visible:outline-accent disabled:opacity-40 ${look} ${className}`
      }
      {...props}
    />
  );
}
