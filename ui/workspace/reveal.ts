// Brings a part of the page into view within the scrolling region (below the sticky bar: the
// part's scroll margin holds the bar's height) and, when asked, moves the focus into it, so that
// the next Tab reaches its first control and a screen reader reads it.

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function revealInView(element: HTMLElement, { focus }: { focus: boolean }): void {
  element.scrollIntoView?.({ block: "start", behavior: prefersReducedMotion() ? "auto" : "smooth" });
  if (focus) element.focus({ preventScroll: true });
}
