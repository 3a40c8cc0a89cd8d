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
//
// A stop only sends the signal; the runs it ends hold their product until they have ended (no data
// export is written meanwhile). So the preview reads as "stopping" until the install and the
// server of every start before the stop have ended, and only then as "idle": what the founder does
// next in the product finds no preview there.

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

const busyStatuses = ["installing", "starting", "running", "stopping"];

// How long a stop waits for the preview's runs to end. The runner kills a group that is still
// there 3 s after the stop, and its output has 2 s more to close: a run still there after this is
// held by the system, and the preview then reads as stopped all the same.
export const previewStopWaitMs = 15_000;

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
  // What each start has under way that a stop waits for, with the start's token: the start itself
  // (its install ends before it settles) and its server's run.
  const underWay = new Map<Promise<unknown>, number>();
  const follow = (work: Promise<unknown>, of: number) => {
    underWay.set(work, of);
    void work.then(
      () => underWay.delete(work),
      () => underWay.delete(work),
    );
  };
  // The stop in hand and its token.
  let stopping: { token: number; done: Promise<void> } | null = null;
  store.subscribe((state) => {
    if (install && (state.previewStatus === "idle" || state.previewStatus === "stopping")) {
      install.abort();
      install = null;
    }
  });

  const startPreview = async (): Promise<void> => {
    // Asked for while the last preview stops (the web-edit button): it starts once that has ended.
    if (stopping && store.getState().previewStatus === "stopping") await stopping.done;
    const initial = store.getState();
    const folder = initial.projectDir;
    if (!folder || busyStatuses.includes(initial.previewStatus)) return;
    const mine = ++token;
    const started = start(folder, mine);
    follow(started, mine);
    await started;
  };

  const start = async (folder: string, mine: number): Promise<void> => {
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
      follow(server.ended, mine);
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

  // Whether work of a start before `stop` is still under way.
  const before = (stop: number) => [...underWay].filter(([, of]) => of < stop).map(([work]) => work);

  const stopPreview = (): Promise<void> => {
    // A second stop while one waits (the data download stops the preview too) waits for the same.
    if (stopping && stopping.token === token && store.getState().previewStatus === "stopping") return stopping.done;
    const mine = ++token;
    const done = stop(mine);
    stopping = { token: mine, done };
    return done;
  };

  const stop = async (mine: number): Promise<void> => {
    const pid = store.getState().previewPid;
    const stopped = { previewUrl: null, previewDevUrl: null, previewHasEditor: false, previewPid: null };
    if (before(mine).length > 0) store.setState({ previewStatus: "stopping", ...stopped });
    if (pid !== null) {
      try {
        await deps.killProcess(pid);
      } catch {
        // Already gone.
      }
    }
    const deadline = Date.now() + previewStopWaitMs;
    let timer: ReturnType<typeof setTimeout> | undefined;
    for (let left = before(mine); left.length > 0; left = before(mine)) {
      const wait = deadline - Date.now();
      if (wait <= 0) {
        console.warn(`[nirab] the preview's runs had not ended ${previewStopWaitMs / 1000} s after the stop`);
        break;
      }
      await Promise.race([Promise.allSettled(left), new Promise((resolve) => (timer = setTimeout(resolve, wait)))]);
      clearTimeout(timer);
    }
    // A start since (after a reset or another product opened) is that start's to show.
    if (mine === token) store.setState({ previewStatus: "idle", ...stopped });
    if (stopping?.token === mine) stopping = null;
  };

  store.setState({ startPreview, stopPreview });
}
