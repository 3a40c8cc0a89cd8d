// The Yours tab's documents list and the dossier's entry in it.

import { useBuildStore } from "../../pipeline/buildStore";
import type { DocumentEntry, DocumentViewerProps } from "../../operations/documents/registry";
import { lazyView } from "../../shell/kit";

export const DocumentsList = lazyView(() => import("../yours/DocumentsList").then((m) => m.DocumentsList));
const DueDiligenceViewer = lazyView(() => import("../../operations/documents/DocumentViewer").then((m) => m.DueDiligenceViewer), "overlay");

function DossierViewer({ lang, onClose }: DocumentViewerProps) {
  const markdown = useBuildStore((state) => state.ddMarkdown);
  const path = useBuildStore((state) => state.ddPath);
  const projectDir = useBuildStore((state) => state.projectDir);
  return markdown ? <DueDiligenceViewer markdown={markdown} filePath={path} projectDir={projectDir} lang={lang} onClose={onClose} /> : null;
}

// The dossier's entry in the documents list.
export const dossierDocument: DocumentEntry = {
  key: "dd",
  order: 10,
  status: (state) => state.ddStatus,
  field: "ddStatus",
  present: (state) => !!state.ddMarkdown,
  canCreate: (state) => state.status === "done",
  create: (lang) => useBuildStore.getState().exportDueDiligence?.(lang),
  texts: { create: "build.dd.create", generating: "build.dd.generating", ready: "build.dd.ready", open: "build.dd.open", error: "build.dd.error" },
  Viewer: DossierViewer,
};
