// The founder documents joined to the application: the dossier action on the build store, its
// entry in the Yours tab's documents list, and what the test build's end-to-end suites drive it
// through: `window.__nirabTest.documents`.

import { useBuildStore } from "../../agent/buildStore";
import { installDueDiligenceAction } from "../../operations/documents/dueDiligenceAction";
import { exportPdf } from "../../operations/documents/pdf";
import { registerDocument, type DocumentViewerProps } from "../../operations/documents/registry";
import { forgetBrowserForTests } from "../../operations/store/browser";
import { lazyView } from "../../shell/kit";
import { registerTestHook } from "../../shell/testHooks";
import { workspaceSlots } from "../slots";

const DocumentsList = lazyView(() => import("./DocumentsList").then((m) => m.DocumentsList));
const DueDiligenceViewer = lazyView(() => import("./DocumentViewer").then((m) => m.DueDiligenceViewer), "overlay");

function DossierViewer({ lang, onClose }: DocumentViewerProps) {
  const markdown = useBuildStore((state) => state.ddMarkdown);
  const path = useBuildStore((state) => state.ddPath);
  const projectDir = useBuildStore((state) => state.projectDir);
  return markdown ? <DueDiligenceViewer markdown={markdown} filePath={path} projectDir={projectDir} lang={lang} onClose={onClose} /> : null;
}

installDueDiligenceAction(useBuildStore);

registerDocument({
  key: "dd",
  order: 10,
  status: (state) => state.ddStatus,
  present: (state) => !!state.ddMarkdown,
  canCreate: (state) => state.status === "done",
  create: (lang) => useBuildStore.getState().exportDueDiligence?.(lang),
  texts: { create: "build.dd.create", generating: "build.dd.generating", ready: "build.dd.ready", open: "build.dd.open", error: "build.dd.error" },
  Viewer: DossierViewer,
});

workspaceSlots.yoursDocuments = DocumentsList;

if (__NIRAB_TESTING__) registerTestHook("documents", { useBuildStore, exportPdf, forgetBrowser: forgetBrowserForTests });
