// Founder documents: the product dossier, its viewer and the PDF export, English. Same keys as
// tr/documents.ts.

import type { SameShape } from "../types";
import type tr from "../tr/documents";

export default {
  build: {
    dd: {
      create: "Create product dossier",
      generating: "Preparing the product dossier…",
      ready: "Your product dossier is ready.",
      open: "View dossier",
      error: "Couldn't create the package. Try again; if it persists, contact Support.",
      viewTitle: "Product dossier",
      copy: "Copy",
      copied: "Copied ✓",
      pdfDownload: "Download PDF",
      pdfWorking: "Preparing PDF…",
      print: "Print / PDF",
      openFile: "Open file",
      reveal: "Show in folder",
      pdfNoConverter: "No PDF tool was found. Use “Print / PDF” to save it to a file.",
      pdfError: "Couldn't create the PDF. Try again.",
    },
  },
} satisfies SameShape<typeof tr>;
