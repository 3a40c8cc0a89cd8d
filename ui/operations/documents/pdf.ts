// A founder document as a PDF in the product folder: its print page goes through a headless
// browser when one is installed, else through wkhtmltopdf. The converter runs in the product's
// sandbox without network and never touches the product folder: the print page reaches it on its
// standard input, it converts inside a folder of its own in the sandbox's private /tmp, with
// JavaScript off, and hands the PDF back on its standard output (base64). The application then
// writes it beside `<base>.pdf` under a temporary name of its own, made afresh without following a
// link, and renames it over `<base>.pdf` once it is whole: a run that fails, or a write that breaks
// off, leaves the PDF an earlier export made as it was. Each run has a time limit that stops the
// converter's whole process group. Each document passes its own base name, so exporting one never
// replaces another's PDF.

import { sandboxStartPattern } from "../../agent/errors";
import { runTimed } from "../../agent/timedProcess";
import { writeFile } from "../../shell/services";
import { browserRunTimeoutMs, bytesOfBase64Output, findHeadlessBrowser } from "../store/browser";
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

// The converter's sandbox could not be made, so no converter ran, whichever is installed: `said`
// is the native runner's text, with bwrap's line.
export class PdfSandboxError extends Error {
  constructor(readonly said: string) {
    super(said);
    this.name = "PdfSandboxError";
  }
}

// The converter's run: `sh -c converterScript sh <kind> <program>`, the print page on its input.
// Chromium's own sandbox needs user namespaces, which the product's sandbox refuses it; its
// profile is a fresh folder whose preferences block JavaScript (the switch that does the same
// leaves headless printing with nothing printed). Chromium's own output goes to standard error,
// so that standard output holds the PDF alone.
export const converterScript = [
  "set -u",
  'dir=$(mktemp -d) || exit 1',
  "trap 'rm -rf \"$dir\"' EXIT",
  'cat > "$dir/page.html" || exit 1',
  'case "$1" in',
  "  wkhtmltopdf)",
  '    "$2" --quiet --disable-javascript --disable-local-file-access "$dir/page.html" "$dir/out.pdf" >&2 || exit 1 ;;',
  "  *)",
  '    mkdir -p "$dir/profile/Default" || exit 1',
  `    printf '%s' '{"profile":{"default_content_setting_values":{"javascript":2}}}' > "$dir/profile/Default/Preferences" || exit 1`,
  '    "$2" --headless=new --disable-gpu --no-sandbox --no-first-run --no-pdf-header-footer --user-data-dir="$dir/profile" --print-to-pdf="$dir/out.pdf" "file://$dir/page.html" >&2 ;;',
  "esac",
  '[ -s "$dir/out.pdf" ] || exit 3',
  'base64 "$dir/out.pdf"',
].join("\n");

export interface ConverterRunOptions {
  timeoutMs: number;
  cwd: string;
  stdin: string;
  sandbox: { network: false; unixSockets?: true };
}

export interface PdfDeps {
  findBrowser(): Promise<string | null>;
  run(program: string, args: readonly string[], options: ConverterRunOptions): Promise<{ code: number; timedOut: boolean; stdout: string }>;
  // Written whole under a temporary name beside the path, then renamed over it: a link there is
  // replaced, never followed, and a write that fails leaves what was there.
  write(path: string, data: Uint8Array): Promise<void>;
}

export const pdfDeps: PdfDeps = {
  findBrowser: () => findHeadlessBrowser(),
  run: (program, args, options) => runTimed(program, args, options),
  write: (path, data) => writeFile(path, data, { noFollow: true }),
};

// The PDF the converter printed, or null when its output is no PDF.
export function pdfOfOutput(stdout: string): Uint8Array | null {
  return bytesOfBase64Output(stdout, "%PDF-");
}

export async function exportPdf(folder: string, markdown: string, lang: string, baseName: string, deps: PdfDeps = pdfDeps): Promise<string> {
  const root = folder.replace(/\/+$/, "");
  const pdf = `${root}/${baseName}.pdf`;
  const browser = await deps.findBrowser();
  const kind = browser ? "chromium" : "wkhtmltopdf";
  // Chromium's start makes a Unix socket for its profile lock; wkhtmltopdf needs none.
  const sandbox: ConverterRunOptions["sandbox"] = browser ? { network: false, unixSockets: true } : { network: false };
  const options: ConverterRunOptions = { timeoutMs: converterTimeoutMs, cwd: root, stdin: printableHtml(markdown, lang), sandbox };
  let output: Uint8Array | null = null;
  let ended = false;
  try {
    const result = await deps.run("sh", ["-c", converterScript, "sh", kind, browser ?? "wkhtmltopdf"], options);
    ended = result.code === 0 && !result.timedOut;
    if (ended) output = pdfOfOutput(result.stdout);
  } catch (failure) {
    // A sandbox that could not be made says nothing of the converter; any other start that failed
    // shows as a missing PDF below.
    const said = failure instanceof Error ? failure.message : String(failure);
    if (sandboxStartPattern.test(said)) throw new PdfSandboxError(said);
  }
  if (!output) {
    if (!browser && !ended) throw new NoPdfConverterError();
    throw new Error("pdf-failed");
  }
  await deps.write(pdf, output);
  return pdf;
}
