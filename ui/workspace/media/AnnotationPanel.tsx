// The screenshot route of the Product tab: the guide, the picked image in the annotator, and the
// hand-over of the marked image and notes to a change run. The image is written before the
// editor closes, so a failed write leaves the founder with their marks.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { useBuildStore } from "../../pipeline/buildStore";
import { Modal, PrimaryButton, SecondaryButton } from "../../shell/kit";
import { openUrl } from "../../shell/services";
import { pickImages } from "../images";
import type { Lang } from "../../shell/text";
import { pickedImageDataUrl, saveAnnotation } from "./annotate";
import { AnnotationEditor, AnnotationError } from "./AnnotationEditor";

export interface AnnotationPanelProps {
  projectDir: string | null;
  lang: Lang;
  onClose(): void;
  pick?: () => Promise<string[]>;
}

function openOutside(address: string | null) {
  if (address) void openUrl(address).catch(() => {});
}

export function AnnotationPanel({ projectDir, lang, onClose, pick = pickImages }: AnnotationPanelProps) {
  const { t } = useTranslation();
  const previewUrl = useBuildStore((state) => state.previewUrl);
  const [picking, setPicking] = useState(false);
  const [image, setImage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    openOutside(useBuildStore.getState().previewUrl);
    return () => {
      mounted.current = false;
    };
  }, []);

  const choose = async () => {
    if (picking) return;
    setError(null);
    setPicking(true);
    try {
      const [first] = await pick();
      if (!first || !projectDir) return;
      const data = await pickedImageDataUrl(projectDir, first);
      if (mounted.current) setImage(data);
    } catch {
      if (mounted.current) setError(t("build.proof.error"));
    } finally {
      if (mounted.current) setPicking(false);
    }
  };

  const submit = async (note: string, png: string) => {
    if (!projectDir) throw new Error("no product folder");
    setSaveError(null);
    let saved: string;
    try {
      saved = await saveAnnotation(projectDir, png);
    } catch (failure) {
      if (mounted.current) setSaveError(t("build.annotate.saveError"));
      throw failure;
    }
    onClose();
    void useBuildStore.getState().iterate?.(note, lang, { images: [saved] });
  };

  if (image) return <AnnotationEditor image={image} onSubmit={submit} onClose={onClose} error={saveError} />;

  return (
    <Modal title={t("build.annotate.guide.title")} ariaLabel={t("build.annotate.guide.title")} onClose={onClose} maxWidth="md">
      <div data-annotation-guide="" className="flex flex-col gap-(--spacing-md)">
        <p className="text-sm leading-relaxed text-text-secondary">{t("build.annotate.guide.body")}</p>
        <p className="text-xs leading-relaxed text-text-muted">{t("build.annotate.guide.howto")}</p>
        <AnnotationError text={error} />
        <div className="flex flex-wrap justify-end gap-(--spacing-sm)">
          {previewUrl ? (
            <SecondaryButton data-action="annotate-open-app" onClick={() => openOutside(previewUrl)}>
              {t("build.annotate.guide.openApp")}
            </SecondaryButton>
          ) : null}
          <SecondaryButton data-action="annotate-guide-cancel" onClick={onClose}>
            {t("build.annotate.guide.cancel")}
          </SecondaryButton>
          <PrimaryButton data-action="annotate-pick" disabled={picking} onClick={() => void choose()}>
            {picking ? "…" : t("build.annotate.guide.pick")}
          </PrimaryButton>
        </div>
      </div>
    </Modal>
  );
}
