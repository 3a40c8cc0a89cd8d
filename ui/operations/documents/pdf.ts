// A founder document as a PDF in the product folder: its print page goes through a headless
// browser when one is installed, else through wkhtmltopdf. Both runs have a time limit that stops
// the converter's whole process group. Each document passes its own base name, so exporting one
// never replaces another's PDF.

import { runTimed } from "../../agent/timedProcess";
import { exists, remove, stat, writeTextFile } from "../../shell/services";
import { browserRunTimeoutMs, fileUrlOf, findHeadlessBrowser } from "../store/browser";
import { printableHtml } from "./markdown";

export const pdfBaseNames = {
  dueDiligence: "NIRAB-DUE-DILIGENCE",
  businessCase: "NIRAB-BUSINESS-CASE",
  marketBrief: "NIRAB-MARKET-BRIEF",
  founderPackage: "NIRAB-FOUNDER-PACKAGE",
  financialModel: "NIRAB-FINANCIAL-MODEL",
  investorSimulation: "NIRAB-INVESTOR-SIMULATION",
  investorPanel: "NIRAB-INVESTOR-PANEL",
} as const;

export const converterTimeoutMs = browserRunTimeoutMs;

export class NoPdfConverterError extends Error {
  constructor() {
    super("no-converter");
    this.name = "NoPdfConverterError";
  }
}

// The converter shows the page as the browser of the store shots does, outside the product
// folder's sandbox (operations/store/browser.ts): it is given no working folder.
export interface PdfDeps {
  findBrowser(): Promise<string | null>;
  run(program: string, args: readonly string[], options: { timeoutMs: number }): Promise<{ code: number; timedOut: boolean }>;
  write(path: string, text: string): Promise<void>;
  remove(path: string): Promise<void>;
  size(path: string): Promise<number>;
}

export const pdfDeps: PdfDeps = {
  findBrowser: () => findHeadlessBrowser(),
  run: (program, args, options) => runTimed(program, args, options),
  // The print page sits in the product folder under a fixed name: a link there is replaced.
  write: (path, text) => writeTextFile(path, text, { noFollow: true }),
  remove: (path) => remove(path),
  size: async (path) => ((await exists(path)) ? (await stat(path)).size : 0),
};

export async function exportPdf(folder: string, markdown: string, lang: string, baseName: string, deps: PdfDeps = pdfDeps): Promise<string> {
  const root = folder.replace(/\/+$/, "");
  const page = `${root}/.nirab-print-${baseName}.html`;
  const pdf = `${root}/${baseName}.pdf`;
  await deps.write(page, printableHtml(markdown, lang));
  try {
    await deps.remove(pdf).catch(() => {});
    const browser = await deps.findBrowser();
    if (browser) {
      const args = ["--headless=new", "--disable-gpu", "--no-sandbox", "--no-pdf-header-footer", `--print-to-pdf=${pdf}`, fileUrlOf(page)];
      try {
        await deps.run(browser, args, { timeoutMs: converterTimeoutMs });
      } catch {
        // Its failure shows as a missing PDF below.
      }
    } else {
      let converted = false;
      try {
        const result = await deps.run("wkhtmltopdf", [page, pdf], { timeoutMs: converterTimeoutMs });
        converted = result.code === 0 && !result.timedOut;
      } catch {
        converted = false;
      }
      if (!converted) throw new NoPdfConverterError();
    }
  } finally {
    await deps.remove(page).catch(() => {});
  }
  if ((await deps.size(pdf).catch(() => 0)) <= 0) throw new Error("pdf-failed");
  return pdf;
}
