// The row that carries a view's primary action. It sticks to the foot of the scrolling region, so
// the action stays in view however long the content above it grows; the surface behind it keeps
// the content scrolling underneath from showing through.

import type { HTMLAttributes } from "react";

// `surface` names the background the row stands on: the window's canvas, or a card or dialog.
export function ActionRow({
  surface = "canvas",
  className = "",
  children,
  ...rest
}: HTMLAttributes<HTMLDivElement> & { surface?: "canvas" | "surface" }) {
  return (
    <div
      data-action-row=""
      className={
        "sticky bottom-0 z-10 flex flex-wrap items-center gap-(--spacing-sm) border-t border-border-subtle py-(--spacing-md) " +
        `print:static ${surface === "canvas" ? "bg-bg-canvas" : "bg-bg-surface"} ${className}`
      }
      {...rest}
    >
      {children}
    </div>
  );
}
