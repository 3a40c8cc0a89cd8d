// The name of a product in the top bar and the projects list.

import { liveSlugOf } from "../agent/npmRunner";
import { codePoints, cutText } from "../shell/text";

export const displayNameMinLength = 6;
export const displayNameMaxLength = 48;

// The name of a product in the top bar and the projects list: from its live address when that
// gives a readable name, else from the first sentence of its idea.
export function productDisplayName(record: { deployUrl?: string | null; idea?: string | null }): string {
  const slug = liveSlugOf(record.deployUrl);
  if (slug) {
    const name = slug
      .replace(/-[0-9a-f]{8,}$/i, "")
      .replace(/-/g, " ")
      .trim();
    if (codePoints(name).length >= displayNameMinLength) return name;
  }
  const idea = (record.idea ?? "").replace(/\s+/g, " ").trim();
  if (idea === "") return "";
  let end = idea.length;
  for (const match of idea.matchAll(/[.!?:](?=\s)|[.!?]$/g)) {
    if (match.index > 0) {
      end = match.index;
      break;
    }
  }
  const sentence = idea.slice(0, end);
  const cut = cutText(sentence, displayNameMaxLength);
  return cut === sentence ? sentence : `${cut.trimEnd()}…`;
}
