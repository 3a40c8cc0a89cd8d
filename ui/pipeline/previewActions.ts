// The preview part of the build store: `startPreview` and `stopPreview`.
//
// Every start takes a token, and every stop raises it. A step of a start that resumes after an
// await goes on only while its token is still the latest and the preview was not put back to
// "idle" meanwhile (by a stop, `reset`, `cancelBuild`, `openSaved` or a change run). Asking for
// the status alone ("still starting?") is not enough: a fast server may already have reached
// "running" through its own address callback before its start returns, and would be killed.
//
// The install and the development server run the product's own code: both go in the sandbox of a
// founder's run. Whatever puts the preview back to "idle" during the install (a stop, a reset, a
// cancel, another product opened, a change run) ends the install too, with its process group.

import { invoke } from "../shell/bridge";
import { textLanguage } from "../i18n";
import type { BuildStoreHook } from "./buildStore";
import { failureText, killProcess, type Sandbox } from "../agent/process";
import { ensureNodeModules, startDevServer, type DevServer, type PreviewLang } from "../agent/preview";
import { founderRunOptions, type ProductRunOptions } from "../agent/sandbox";

export interface PreviewDeps {
  ensureNodeModules: typeof ensureNodeModules;
  startDevServer: (
    folder: string,
    onAddress: (url: string, hasEditor: boolean, devUrl: string) => void,
    onExit: (code: number) => void,
    lang: PreviewLang,
    panelId: string,
    sandbox?: Sandbox,
    port?: number,
  ) => Promise<DevServer>;
  runOptions(): Promise<ProductRunOptions>;
  openPanel(projectDir: string): Promise<string>;
  killProcess(pid: number): Promise<void>;
  language(): PreviewLang;
}

async function openPanel(projectDir: string): Promise<string> {
  try {
    return (await invoke<string | null>("web_edit_open", { projectDir })) ?? "";
  } catch {
    return "";
  }
}

export const previewDeps: PreviewDeps = {
  ensureNodeModules,
  startDevServer: (folder, onAddress, onExit, lang, panelId, sandbox, port) =>
    startDevServer(folder, onAddress, onExit, lang, panelId, undefined, sandbox, undefined, port),
  runOptions: founderRunOptions,
  openPanel,
  killProcess,
  language: () => textLanguage(),
};

const busyStatuses = ["installing", "starting", "running"];

// The port an address names; none where it names none.
function portOf(url: string): number | undefined {
  try {
    const port = Number(new URL(url).port);
    return Number.isInteger(port) && port > 0 ? port : undefined;
  } catch {
    return undefined;
  }
}

export function installPreviewActions(store: BuildStoreHook, deps: PreviewDeps = previewDeps): void {
  let token = 0;
  // The install of the start in hand, stopped with the preview.
  let install: AbortController | null = null;
  // Each product's last preview port with the reporter panel. The next start asks for it again,
  // so the tab the founder opened on the product comes back after a change stopped the preview.
  const keptPorts = new Map<string, number>();
  store.subscribe((state) => {
    if (install && state.previewStatus === "idle") {
      install.abort();
      install = null;
    }
  });

  const startPreview = async (): Promise<void> => {
    const initial = store.getState();
    const folder = initial.projectDir;
    if (!folder || busyStatuses.includes(initial.previewStatus)) return;
    const mine = ++token;
    store.setState({
      previewStatus: "starting",
      previewUrl: null,
      previewDevUrl: null,
      previewHasEditor: false,
      previewPid: null,
      previewStoppedForChange: false,
    });

    const current = () => {
      const state = store.getState();
      return mine === token && state.projectDir === folder && state.previewStatus !== "idle";
    };

    const installing = new AbortController();
    install = installing;
    try {
      const { sandbox } = await deps.runOptions();
      if (!current()) return;
      try {
        await deps.ensureNodeModules(
          folder,
          () => {
            if (current() && store.getState().previewStatus === "starting") store.setState({ previewStatus: "installing" });
          },
          { ...(sandbox ? { sandbox } : {}), signal: installing.signal },
        );
      } finally {
        if (install === installing) install = null;
      }
      if (!current() || !["starting", "installing"].includes(store.getState().previewStatus)) return;
      store.setState({ previewStatus: "starting" });

      const panelId = await deps.openPanel(folder);
      if (!current() || store.getState().previewStatus !== "starting") return;

      const server = await deps.startDevServer(
        folder,
        (url, hasEditor, devUrl) => {
          if (!current() || store.getState().previewStatus !== "starting") return;
          const port = hasEditor ? portOf(url) : undefined;
          if (port) keptPorts.set(folder, port);
          store.setState({ previewUrl: url, previewDevUrl: devUrl, previewHasEditor: hasEditor, previewStatus: "running" });
        },
        () => {
          if (!current()) return;
          const status = store.getState().previewStatus;
          if (status === "starting")
            store.setState({ previewStatus: "error", previewUrl: null, previewDevUrl: null, previewHasEditor: false, previewPid: null });
          else store.setState({ previewStatus: "idle", previewUrl: null, previewDevUrl: null, previewHasEditor: false, previewPid: null });
        },
        deps.language(),
        panelId,
        sandbox,
        keptPorts.get(folder),
      );
      if (!current() || !["starting", "running"].includes(store.getState().previewStatus)) {
        await server.stop();
        return;
      }
      store.setState({ previewPid: server.pid });
    } catch (failure) {
      if (!current()) return;
      // The build status stays as it is; only the preview failed.
      store.setState({ previewStatus: "error", previewUrl: null, previewDevUrl: null, previewHasEditor: false, previewPid: null, error: failureText(failure) });
    }
  };

  const stopPreview = async (): Promise<void> => {
    token += 1;
    const pid = store.getState().previewPid;
    if (pid !== null) {
      try {
        await deps.killProcess(pid);
      } catch {
        // Already gone.
      }
    }
    store.setState({ previewStatus: "idle", previewUrl: null, previewDevUrl: null, previewHasEditor: false, previewPid: null });
  };

  store.setState({ startPreview, stopPreview });
}
