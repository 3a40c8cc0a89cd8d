// The publish-address field of the workspace: what it accepts, and the availability check that
// runs 500 ms after the last keystroke. The texts of each state are `build.deploy.slug.<state>`.

import { useEffect, useRef, useState } from "react";
import { checkSlug, type SlugVerdict } from "./deploy";

export const slugFieldMaxLength = 63;
export const slugCheckDelayMs = 500;

export type SlugCheckState = "checking" | "unknown" | "available" | "invalid" | "taken";

// Typed text lower-cased; anything but a-z, 0-9 and "-" dropped; at most 63 characters.
export function filterSlugInput(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9-]/g, "").slice(0, slugFieldMaxLength);
}

export function slugStateOf(verdict: SlugVerdict | "unknown"): Exclude<SlugCheckState, "checking"> {
  if (verdict === "unknown") return "unknown";
  if (verdict.available) return "available";
  return verdict.reason === "invalid" ? "invalid" : "taken";
}

export function slugBlocksPublish(state: SlugCheckState | null): boolean {
  return state === "taken" || state === "invalid";
}

export interface SlugCheckerOptions {
  check(slug: string, productId: string): Promise<SlugVerdict | "unknown">;
  currentProductId(): string | null;
  onState(state: SlugCheckState | null): void;
  delayMs?: number;
}

// One field's checks. Each keystroke restarts the wait; a verdict is applied only when it answers
// the latest text of the product that is still current.
export function createSlugChecker(options: SlugCheckerOptions) {
  const delay = options.delayMs ?? slugCheckDelayMs;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let asked = 0;

  const cancel = () => {
    clearTimeout(timer);
    timer = undefined;
    asked += 1;
  };

  return {
    input(slug: string, productId: string | null): void {
      cancel();
      if (!slug || !productId) {
        options.onState(null);
        return;
      }
      options.onState("checking");
      const mine = asked;
      timer = setTimeout(() => {
        void options.check(slug, productId).then((verdict) => {
          if (mine !== asked || options.currentProductId() !== productId) return;
          options.onState(slugStateOf(verdict));
        });
      }, delay);
    },
    dispose: cancel,
  };
}

// The field's check state for the workspace: null while the field is empty or no product is
// current.
export function useSlugCheck(slug: string, productId: string | null): SlugCheckState | null {
  const [state, setState] = useState<SlugCheckState | null>(null);
  const current = useRef(productId);
  current.current = productId;
  const checker = useRef<ReturnType<typeof createSlugChecker> | null>(null);
  if (!checker.current)
    checker.current = createSlugChecker({ check: checkSlug, currentProductId: () => current.current, onState: setState });
  useEffect(() => {
    checker.current!.input(slug, productId);
  }, [slug, productId]);
  useEffect(() => () => checker.current!.dispose(), []);
  return state;
}
