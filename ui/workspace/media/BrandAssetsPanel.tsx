// The brand-asset panel: the founder picks their own images, they are copied into the product's
// `public/assets`, and one change request places them. References copied before a failure stay
// listed and can still be applied.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { isLinkRefusal } from "../../agent/errors";
import { useBuildStore } from "../../pipeline/buildStore";
import { Modal, PrimaryButton, SecondaryButton, Spinner } from "../../shell/kit";
import { pickImages } from "../images";
import { Dot } from "../../shell/kit/parts";
import type { Lang } from "../../shell/text";
import { assetRequest, importImageAssets } from "./assets";

export type AssetsState = "idle" | "copying" | "ready" | "error";

export interface BrandAssetsPanelProps {
  projectDir: string;
  lang: Lang;
  onClose(): void;
  pick?: () => Promise<string[]>;
  copy?: (projectDir: string, paths: readonly string[]) => Promise<string[]>;
}

export function BrandAssetsPanel({ projectDir, lang, onClose, pick = pickImages, copy = importImageAssets }: BrandAssetsPanelProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<AssetsState>("idle");
  const [references, setReferences] = useState<string[]>([]);
  const [description, setDescription] = useState("");
  // A link in the product refused the copy: said as such, not as a bad image.
  const [linkRefused, setLinkRefused] = useState(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const add = (found: readonly string[]) =>
    setReferences((listed) => [...listed, ...found.filter((reference, index) => !listed.includes(reference) && found.indexOf(reference) === index)]);

  const choose = async () => {
    if (state === "copying") return;
    let paths: string[];
    try {
      paths = await pick();
    } catch {
      if (mounted.current) setState("error");
      return;
    }
    if (paths.length === 0 || !mounted.current) return;
    setState("copying");
    // Each copied file is listed even when a later one fails, as it is already in the folder.
    const copied: string[] = [];
    try {
      for (const path of paths) copied.push(...(await copy(projectDir, [path])));
      if (mounted.current) {
        add(copied);
        setState("ready");
      }
    } catch (failure) {
      if (mounted.current) {
        add(copied);
        setLinkRefused(isLinkRefusal(failure));
        setState("error");
      }
    }
  };

  const apply = () => {
    if (references.length === 0 || state === "copying") return;
    const request = assetRequest(references, description, lang);
    onClose();
    void useBuildStore.getState().iterate?.(request, lang);
  };

  const copying = state === "copying";
  return (
    <Modal title={t("assets.title")} ariaLabel={t("assets.title")} onClose={onClose} maxWidth="md">
      <div data-brand-assets={state} className="flex flex-col gap-(--spacing-md)">
        <p className="text-sm leading-relaxed text-text-secondary">{t("assets.intro")}</p>
        <SecondaryButton data-action="assets-pick" className="self-start" disabled={copying} onClick={() => void choose()}>
          {copying ? <Spinner /> : null}
          {t("assets.pick")}
        </SecondaryButton>
        {state === "error" ? (
          <p data-assets-error="" role="alert" className="text-sm leading-relaxed text-danger">
            {t(linkRefused ? "assets.linkRefused" : "assets.error")}
          </p>
        ) : null}
        {references.length > 0 ? (
          <>
            <ul data-assets-list="" className="flex flex-col gap-(--spacing-xs) text-sm text-text-primary">
              {references.map((reference) => (
                <li key={reference} data-asset={reference} className="flex items-center gap-(--spacing-sm) break-all">
                  <Dot tone="positive" />
                  <code>{reference}</code>
                </li>
              ))}
            </ul>
            <input
              data-assets-description=""
              aria-label={t("assets.descPlaceholder")}
              value={description}
              placeholder={t("assets.descPlaceholder")}
              onChange={(event) => setDescription(event.target.value)}
              className="rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) text-sm text-text-primary outline-none placeholder:text-text-muted focus:border-accent"
            />
          </>
        ) : null}
        <PrimaryButton data-action="assets-apply" className="self-end" disabled={references.length === 0 || copying} onClick={apply}>
          {t("assets.apply")}
        </PrimaryButton>
      </div>
    </Modal>
  );
}
