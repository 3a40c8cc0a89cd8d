// The dialogs that show a founder document: copy, PDF, print and, for the dossier, its file and
// folder. Only the marked container reaches the paper when the web view prints.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import type { Lang } from "../../pipeline/buildStore";
import { copiedLabelMs, copyToClipboard } from "./clipboard";
import { exportPdf, NoPdfConverterError, pdfBaseNames, PdfSandboxError } from "./pdf";
import { Modal, openPath, RichText, SecondaryButton } from "../../shell/kit";
import { toneClass } from "../../shell/kit/parts";
import { FailureDetails } from "../../agent/FailureDetails";

// "sandbox": the converter's sandbox could not be made (`detail` holds what the native side said).
export type PdfState = "idle" | "working" | "done" | "noconv" | "sandbox" | "error";

// The PDF button of every document panel: ignored while working, the PDF opened when made.
export function usePdfExport(projectDir: string | null, markdown: string, lang: Lang, baseName: string) {
  const [pdf, setPdf] = useState<PdfState>("idle");
  const [detail, setDetail] = useState<string | null>(null);
  const working = useRef(false);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);
  const run = async () => {
    if (!projectDir || working.current) return;
    working.current = true;
    setPdf("working");
    setDetail(null);
    try {
      const path = await exportPdf(projectDir, markdown, lang, baseName);
      if (mounted.current) setPdf("done");
      await openPath(path).catch(() => {});
    } catch (failure) {
      console.warn("[nirab] PDF export failed", failure);
      if (!mounted.current) return;
      setPdf(failure instanceof NoPdfConverterError ? "noconv" : failure instanceof PdfSandboxError ? "sandbox" : "error");
      setDetail(failure instanceof PdfSandboxError ? failure.said : null);
    } finally {
      working.current = false;
    }
  };
  return { pdf, detail, run };
}

// Why the PDF was not made, in the words of the panel's own `prefix` (its `pdfNoConverter` and
// `pdfError`); a sandbox that could not be made is said the same in every panel, what the native
// side said behind "Show details".
export function PdfFailure({ pdf, detail, prefix, className }: { pdf: PdfState; detail: string | null; prefix: string; className: string }) {
  const { t } = useTranslation();
  if (pdf === "done") return <span data-pdf-state="done" hidden />;
  if (pdf !== "noconv" && pdf !== "error" && pdf !== "sandbox") return null;
  const text = pdf === "noconv" ? `${prefix}.pdfNoConverter` : pdf === "sandbox" ? "build.pdfSandbox" : `${prefix}.pdfError`;
  return (
    <div data-pdf-state={pdf} role="alert" className="flex flex-col gap-(--spacing-xs)">
      <p className={`text-sm ${className}`}>{t(text)}</p>
      {pdf === "sandbox" && detail ? <FailureDetails name="pdf" detail={detail} /> : null}
    </div>
  );
}

export function useCopy(text: string) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedLabelMs);
    return () => clearTimeout(timer);
  }, [copied]);
  return { copied, copy: async () => setCopied(await copyToClipboard(text)) };
}

interface DialogProps {
  markdown: string;
  projectDir: string | null;
  lang: Lang;
  prefix: string;
  baseName: string;
  filePath?: string | null;
  withFileButtons?: boolean;
  onClose(): void;
}

function DocumentDialog({ markdown, projectDir, lang, prefix, baseName, filePath, withFileButtons, onClose }: DialogProps) {
  const { t, i18n } = useTranslation();
  const { pdf, detail, run } = usePdfExport(projectDir, markdown, lang, baseName);
  const { copied, copy } = useCopy(markdown);
  const title = t(`${prefix}.viewTitle`);
  const disclaimer = i18n.exists(`${prefix}.disclaimer`) ? t(`${prefix}.disclaimer`) : null;
  return (
    <Modal
      maxWidth="xl"
      ariaLabel={title}
      onClose={onClose}
      title={
        <span className="inline-flex items-center gap-(--spacing-sm)">
          <span aria-hidden className="size-2 rounded-full bg-positive" />
          {title}
        </span>
      }
    >
      <div data-document-viewer={baseName} className="flex flex-col gap-(--spacing-md)">
        <div className="flex flex-wrap gap-(--spacing-sm)">
          <SecondaryButton data-action="doc-copy" onClick={() => void copy()}>
            {t(copied ? `${prefix}.copied` : `${prefix}.copy`)}
          </SecondaryButton>
          {projectDir ? (
            <SecondaryButton data-action="doc-pdf" disabled={pdf === "working"} onClick={() => void run()}>
              {t(pdf === "working" ? `${prefix}.pdfWorking` : `${prefix}.pdfDownload`)}
            </SecondaryButton>
          ) : null}
          <SecondaryButton data-action="doc-print" onClick={() => window.print()}>
            {t(`${prefix}.print`)}
          </SecondaryButton>
          {withFileButtons && filePath ? (
            <SecondaryButton data-action="doc-open-file" onClick={() => void openPath(filePath).catch(() => {})}>
              {t(`${prefix}.openFile`)}
            </SecondaryButton>
          ) : null}
          {withFileButtons && projectDir ? (
            <SecondaryButton data-action="doc-reveal" onClick={() => void openPath(projectDir).catch(() => {})}>
              {t(`${prefix}.reveal`)}
            </SecondaryButton>
          ) : null}
        </div>
        {disclaimer ? <p className="text-xs leading-relaxed text-text-muted">{disclaimer}</p> : null}
        <PdfFailure pdf={pdf} detail={detail} prefix={prefix} className={toneClass("danger")} />
        <div data-dd-print="" className="rounded-md border border-border-subtle bg-bg-canvas p-(--spacing-lg)">
          <RichText source={markdown} />
        </div>
      </div>
    </Modal>
  );
}

export function DueDiligenceViewer(props: { markdown: string; filePath: string | null; projectDir: string | null; lang: Lang; onClose(): void }) {
  return <DocumentDialog {...props} prefix="build.dd" baseName={pdfBaseNames.dueDiligence} withFileButtons />;
}

export function DocumentViewer(props: {
  markdown: string;
  projectDir: string | null;
  lang: Lang;
  prefix: string;
  baseName: string;
  onClose(): void;
}) {
  return <DocumentDialog {...props} />;
}
