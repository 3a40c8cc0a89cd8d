// What the Product tab derives from the product in hand: the spec as the founder reads it, the
// recent changes, and what a change request or a problem report that did not start tells them.

import { iterateTakenUp } from "../../pipeline/changeRun";
import { stripSpecBlocks } from "../../prompts/specBlock";
import type { ChangeOutcome } from "../webEdit";

export const recentChangesShown = 8;

// The spec without its machine blocks; null when nothing is left to read.
export function readableSpec(spec: string | null): string | null {
  if (!spec) return null;
  const text = stripSpecBlocks(spec);
  return text.trim() === "" ? null : text;
}

// The last eight non-empty lines of the changelog, newest first, without their list marks.
export function recentChanges(changelog: string | null): string[] {
  if (!changelog) return [];
  return changelog
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .slice(-recentChangesShown)
    .reverse()
    .map((line) => line.replace(/^[-*]\s*/, ""));
}

// A typed request the change run took up (started, or parked until a missing program is in
// place): its text is done with.
export function changeTakenUp(outcome: ChangeOutcome): boolean {
  return iterateTakenUp(outcome);
}

// Why a typed change request kept its text. A declined address change opens the custom-domain
// panel instead, and a content-policy refusal has its own line; neither needs a second word here.
// "held": the product waits for the founder's decision on a held fix, brought into sight.
export type ChangeRefusal = "busy" | "held" | "notStarted";

export function changeRefusal(outcome: ChangeOutcome): ChangeRefusal | null {
  switch (outcome) {
    case "started":
    case "no-claude":
    case "no-node":
    case "cancelled":
    case "aup-blocked":
      return null;
    case "busy":
      return "busy";
    case "held":
      return "held";
    default:
      return "notStarted";
  }
}
