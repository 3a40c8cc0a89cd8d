// The states the Yours tab shows for its two downloads, and how a failed data export is told
// apart: by the code the service client threw.

// "saved": the file was written but its folder could not be opened.
export type SourceZipState = "idle" | "zipping" | "done" | "saved" | "error";

export type DataExportState = "idle" | "working" | "done" | "saved" | "none" | "too-large" | "busy" | "running" | "signin" | "error";

export function dataExportFailureState(message: string): DataExportState {
  switch (message) {
    case "no-backend":
      return "none";
    case "too-large":
      return "too-large";
    case "signin-required":
      return "signin";
    case "data-export-failed-429":
      return "busy";
    default:
      // The page's own refusal, or the native side's naming the programs that run.
      return message === "product-running" || message.startsWith("product-running:") ? "running" : "error";
  }
}

// The line under the data button: its text and whether it is a failure the founder must act on.
export const dataExportLines: Partial<Record<DataExportState, { key: string; tone: "muted" | "danger" | "positive" }>> = {
  done: { key: "build.source.dataDownloaded", tone: "positive" },
  saved: { key: "build.source.saved", tone: "positive" },
  none: { key: "build.source.dataNone", tone: "muted" },
  "too-large": { key: "build.source.dataTooLarge", tone: "muted" },
  busy: { key: "build.source.dataBusy", tone: "muted" },
  running: { key: "build.source.dataRunning", tone: "muted" },
  error: { key: "build.source.dataError", tone: "danger" },
  signin: { key: "build.source.dataSignin", tone: "danger" },
};
