// The one modal dialog: dims and blurs the page, keeps the keyboard focus inside the panel while
// open and gives it back to where it was on close. Escape and a click on the dimmed layer close.

import { useEffect, useRef, type ReactNode } from "react";

import { CloseGlyph } from "./icons";
import { modalWidths, type ModalWidth } from "./tokens";

const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "textarea:not([disabled])",
  "select:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

function focusableIn(panel: HTMLElement): HTMLElement[] {
  return Array.from(panel.querySelectorAll<HTMLElement>(focusableSelector)).filter(
    (element) => element !== panel && element.getAttribute("tabindex") !== "-1",
  );
}

export interface ModalProps {
  title: ReactNode;
  ariaLabel: string;
  onClose: () => void;
  children?: ReactNode;
  maxWidth?: ModalWidth;
  // The panel's actions: a row below the scrolling body, so they stay in view however long it is.
  footer?: ReactNode;
}

export function Modal({ title, ariaLabel, onClose, children, maxWidth = "lg", footer }: ModalProps) {
  const panelRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    panelRef.current?.focus();
    return () => {
      // The element may have left the page meanwhile; focusing it then does nothing.
      if (previous && previous.isConnected) previous.focus();
    };
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const panel = panelRef.current;
      if (!panel) return;
      if (event.key === "Escape") {
        event.preventDefault();
        onCloseRef.current();
        return;
      }
      if (event.key !== "Tab") return;
      const focusable = focusableIn(panel);
      if (focusable.length === 0) return;
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      const active = document.activeElement;
      const inside = active instanceof Node && panel.contains(active);
      if (event.shiftKey) {
        if (active === first || active === panel || !inside) {
          event.preventDefault();
          last.focus();
        }
      } else if (active === last || !inside) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <div
      data-modal-layer=""
      className="fixed inset-0 z-50 flex items-center justify-center bg-[rgb(0_0_0/0.45)] p-(--spacing-lg) backdrop-blur-[2px] max-sm:items-stretch max-sm:p-0"
      onClick={(event) => {
        if (event.target === event.currentTarget) onCloseRef.current();
      }}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-label={ariaLabel}
        tabIndex={-1}
        style={{ maxWidth: modalWidths[maxWidth] }}
        className="nb-reveal flex max-h-full w-full flex-col overflow-hidden rounded-lg border border-border-default bg-bg-surface text-text-primary shadow-2xl outline-none max-sm:h-full max-sm:rounded-none"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-center justify-between gap-(--spacing-md) border-b border-border-subtle px-(--spacing-lg) py-(--spacing-md)">
          <div className="text-sm font-medium">{title}</div>
          <button
            type="button"
            aria-label={ariaLabel}
            onClick={() => onCloseRef.current()}
            className="inline-flex size-8 shrink-0 items-center justify-center rounded-md text-text-muted transition-colors hover:bg-bg-overlay hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent"
          >
            <CloseGlyph />
          </button>
        </div>
        <div className="min-h-0 overflow-y-auto p-(--spacing-lg)">{children}</div>
        {footer ? (
          <div data-modal-footer="" className="flex shrink-0 flex-wrap items-center justify-end gap-(--spacing-sm) border-t border-border-subtle px-(--spacing-lg) py-(--spacing-md)">
            {footer}
          </div>
        ) : null}
      </div>
    </div>
  );
}
