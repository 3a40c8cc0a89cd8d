// What a tool or the native side said behind a failure the founder reads in a sentence of their
// own: hidden until "Show details" is pressed, kept for support.

import { useState } from "react";
import { useTranslation } from "react-i18next";

import { TextButton } from "../shell/kit/parts";

// `name` marks the button (`data-action="<name>-details"`) and the text (`data-<name>-detail`).
export function FailureDetails({ name, detail }: { name: string; detail: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <TextButton data-action={`${name}-details`} aria-expanded={open} className="self-start" onClick={() => setOpen(!open)}>
        {t(open ? "build.building.hideDetails" : "build.building.details")}
      </TextButton>
      {open ? (
        <pre {...{ [`data-${name}-detail`]: "" }} className="text-xs leading-relaxed break-words whitespace-pre-wrap text-text-muted">
          {detail}
        </pre>
      ) : null}
    </>
  );
}
