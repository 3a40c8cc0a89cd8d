// Founder documents: the product dossier, its viewer and the PDF export, English. Same keys as
// tr/documents.ts.

import type { SameShape } from "../types";
import type tr from "../tr/documents";

export default {
  build: {
    // Every panel's PDF: the converter's sandbox could not be made.
    pdfSandbox: "Couldn’t create the PDF: the protected space (sandbox) the PDF tool runs in couldn’t be set up, so nothing ran and nothing was lost. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details.",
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
