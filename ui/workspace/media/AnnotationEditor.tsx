// The screenshot annotator: five pens on a canvas of the image's own size, one note per used
// colour, and a request that is sent only when every mark has its note.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { annotationColors, Modal, PrimaryButton, SecondaryButton, type AnnotationColor } from "../../shell/kit";
import { annotationRequest, canvasPoint, notesComplete, withUsedColor } from "./annotate";

export const strokeWidth = 5;

export interface AnnotationEditorProps {
  image: string;
  // Resolves once the request was handed over; a rejection keeps the editor with its marks.
  onSubmit(note: string, png: string): Promise<void> | void;
  onClose(): void;
  error?: string | null;
}

// Why the image could not be prepared or saved, under the guide or the editor.
export function AnnotationError({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p data-annotation-error="" role="alert" className="text-sm text-danger">
      {text}
    </p>
  );
}

const hexOf = (color: AnnotationColor) => annotationColors.find((pen) => pen.key === color)!.hex;

export function AnnotationEditor({ image, onSubmit, onClose, error = null }: AnnotationEditorProps) {
  const { t } = useTranslation();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const imageRef = useRef<HTMLImageElement | null>(null);
  const drawing = useRef(false);
  const [pen, setPen] = useState<AnnotationColor>(annotationColors[0].key);
  const [used, setUsed] = useState<AnnotationColor[]>([]);
  const [notes, setNotes] = useState<Partial<Record<AnnotationColor, string>>>({});
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const [sending, setSending] = useState(false);

  useEffect(() => {
    setLoaded(false);
    setFailed(false);
    let live = true;
    const element = new Image();
    element.onload = () => {
      const canvas = canvasRef.current;
      if (!live || !canvas) return;
      canvas.width = element.naturalWidth;
      canvas.height = element.naturalHeight;
      canvas.getContext("2d")?.drawImage(element, 0, 0);
      imageRef.current = element;
      setLoaded(true);
    };
    element.onerror = () => {
      if (live) setFailed(true);
    };
    element.src = image;
    return () => {
      live = false;
    };
  }, [image]);

  const pointOf = (event: React.MouseEvent<HTMLCanvasElement>) => {
    const canvas = event.currentTarget;
    return canvasPoint(event.clientX, event.clientY, canvas.getBoundingClientRect(), canvas.width, canvas.height);
  };

  const down = (event: React.MouseEvent<HTMLCanvasElement>) => {
    if (!loaded) return;
    const context = event.currentTarget.getContext("2d");
    if (!context) return;
    const { x, y } = pointOf(event);
    context.strokeStyle = hexOf(pen);
    context.lineWidth = strokeWidth;
    context.lineJoin = "round";
    context.lineCap = "round";
    context.beginPath();
    context.moveTo(x, y);
    drawing.current = true;
  };

  const move = (event: React.MouseEvent<HTMLCanvasElement>) => {
    if (!drawing.current) return;
    const context = event.currentTarget.getContext("2d");
    if (!context) return;
    setUsed((colors) => (colors.includes(pen) ? colors : withUsedColor(colors, pen)));
    const { x, y } = pointOf(event);
    context.lineTo(x, y);
    context.stroke();
  };

  const end = () => {
    drawing.current = false;
  };

  const clear = () => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext("2d");
    if (canvas && context) {
      context.clearRect(0, 0, canvas.width, canvas.height);
      if (imageRef.current) context.drawImage(imageRef.current, 0, 0);
    }
    setUsed([]);
    setNotes({});
  };

  const colorName = (color: AnnotationColor) => t(`build.annotate.colors.${color}`);
  const complete = notesComplete(used, notes);
  const canSubmit = loaded && used.length > 0 && complete && !sending;

  const submit = async () => {
    const canvas = canvasRef.current;
    if (!canSubmit || !canvas) return;
    const note = annotationRequest(used, notes, colorName, t("build.annotate.multiHeader"));
    setSending(true);
    try {
      await onSubmit(note, canvas.toDataURL("image/png"));
    } catch {
      // The screen says why; the marks and notes stay for another try.
    } finally {
      if (canvasRef.current) setSending(false);
    }
  };

  // The kit's dialog: its body scrolls under a tall screenshot while the buttons stay in its
  // footer, in view at every type size and window height.
  return (
    <Modal
      title={t("build.annotate.title")}
      ariaLabel={t("build.annotate.title")}
      onClose={onClose}
      maxWidth="xl"
      footer={
        <>
          <SecondaryButton data-action="annotate-clear" onClick={clear}>
            {t("build.annotate.clear")}
          </SecondaryButton>
          <SecondaryButton data-action="annotate-cancel" onClick={onClose}>
            {t("build.annotate.cancel")}
          </SecondaryButton>
          <PrimaryButton data-action="annotate-submit" disabled={!canSubmit} onClick={() => void submit()}>
            {t("build.annotate.submit")}
          </PrimaryButton>
        </>
      }
    >
      <div data-annotation-editor={loaded ? "loaded" : failed ? "failed" : "loading"} className="flex flex-col gap-(--spacing-md)">
        <p className="text-sm leading-relaxed text-text-secondary">{t("build.annotate.hint")}</p>
        {failed ? (
          <p data-annotation-load-error="" role="alert" className="text-sm text-danger">
            {t("build.annotate.loadError")}
          </p>
        ) : null}
        <div className="flex flex-wrap items-center gap-(--spacing-sm)">
          <span className="text-sm text-text-secondary">{t("build.annotate.pickColor")}</span>
          {annotationColors.map((color) => (
            <button
              key={color.key}
              type="button"
              data-pen={color.key}
              aria-label={colorName(color.key)}
              aria-pressed={pen === color.key}
              title={colorName(color.key)}
              onClick={() => setPen(color.key)}
              className={`h-7 w-7 rounded-full border-2 ${pen === color.key ? "border-text-primary ring-2 ring-accent ring-offset-2 ring-offset-bg-surface" : "border-transparent"}`}
              style={{ backgroundColor: color.hex }}
            />
          ))}
        </div>
        <canvas
          ref={canvasRef}
          data-annotation-canvas=""
          className="w-full cursor-crosshair rounded-md border border-border-subtle"
          onMouseDown={down}
          onMouseMove={move}
          onMouseUp={end}
          onMouseLeave={end}
        />
        {used.length === 0 ? (
          <p className="text-sm text-text-muted">{t("build.annotate.drawFirst")}</p>
        ) : (
          <div className="flex flex-col gap-(--spacing-sm)">
            {used.map((color) => (
              <div key={color} className="flex items-start gap-(--spacing-sm)">
                <span aria-hidden="true" className="mt-(--spacing-sm) h-4 w-4 shrink-0 rounded-full" style={{ backgroundColor: hexOf(color) }} />
                <textarea
                  data-note={color}
                  rows={2}
                  aria-label={t("build.annotate.colorNotePlaceholder", { color: colorName(color) })}
                  placeholder={t("build.annotate.colorNotePlaceholder", { color: colorName(color) })}
                  value={notes[color] ?? ""}
                  onChange={(event) => setNotes((all) => ({ ...all, [color]: event.target.value }))}
                  className="min-w-0 flex-1 resize-y rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) text-sm text-text-primary outline-none placeholder:text-text-muted focus:border-accent"
                />
              </div>
            ))}
          </div>
        )}
        {used.length > 0 && !complete ? (
          <p data-annotation-need-notes="" className="text-sm text-warn">
            {t("build.annotate.needNotes")}
          </p>
        ) : null}
        <AnnotationError text={error} />
      </div>
    </Modal>
  );
}
