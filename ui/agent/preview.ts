// The product running on the founder's machine: packages installed when needed, `npm run dev`,
// the first local address the server prints, reached from this machine through the port its
// sandbox forwards, and the web-edit proxy in front of it so that the page in the browser carries
// the reporter panel.

import { invoke } from "../shell/bridge";
import { exists } from "../shell/services";
import { limitWords, runLimitMs } from "./limits";
import { readPackageScripts } from "./npmRunner";
import { execStreamed, killProcess, nonZeroDetailLength, type Sandbox, type StreamHandle } from "./process";
import { forwardedPort, sandboxStatus } from "./sandbox";
import { runTimed } from "./timedProcess";
import { cutText } from "../shell/text";

export const ansiColorPattern = /\x1b\[[0-9;]*m/g;
export const localUrlPattern = /(https?:\/\/(?:localhost|127\.0\.0\.1)(?::\d+)?[/\w.\-?=&%#~]*)/i;
export const proxyUrlPattern = /NIRAB_PROXY_URL=(https?:\/\/[\w.\-:]+)/;
export const proxyStartTimeoutMs = 8000;

export type PreviewLang = "tr" | "en";

// The first local address in one line of the development server, colour codes removed first and
// trailing slashes dropped; null when the line names none.
export function findLocalUrl(line: string): string | null {
  const match = localUrlPattern.exec(line.replace(ansiColorPattern, ""));
  return match ? match[1].replace(/\/+$/, "") : null;
}

// Hosts that can only be this machine. The proxy is ours and binds to loopback; an address that
// points anywhere else did not come from it, and the founder's browser is never sent there.
export function isLoopbackAddress(address: string): boolean {
  let host: string;
  try {
    host = new URL(address).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (host === "localhost" || host === "[::1]") return true;
  const octets = host.split(".");
  return octets.length === 4 && octets[0] === "127" && octets.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255);
}

// The proxy's marker in a line: undefined when the line holds none, else the address, or null
// when the address is not a loopback one (the marker then counts, and the proxy is not used).
export function findProxyUrl(line: string): string | null | undefined {
  const match = proxyUrlPattern.exec(line);
  if (!match) return undefined;
  return isLoopbackAddress(match[1]) ? match[1] : null;
}

function joinPath(folder: string, name: string): string {
  return `${folder.replace(/\/+$/, "")}/${name}`;
}

export interface InstallOptions {
  sandbox?: Sandbox;
  // Aborting it stops the install with its whole process group: a preview stopped while it
  // installs leaves nothing running beside the agent's next edits.
  signal?: AbortSignal;
}

// npm writes this file at the end of every complete install; without it the packages are missing
// or half-installed.
export async function ensureNodeModules(folder: string, onInstalling: () => void, options: InstallOptions = {}): Promise<void> {
  let installed = false;
  try {
    installed = await exists(joinPath(folder, "node_modules/.package-lock.json"));
  } catch {
    installed = false;
  }
  if (installed) return;
  onInstalling();
  // An install that hangs (a registry that never answers, a prompt nobody sees) is stopped with
  // its whole process group at its limit.
  const timeoutMs = runLimitMs("npmInstall");
  const { sandbox, signal } = options;
  const result = await runTimed("npm", ["install"], { cwd: folder, timeoutMs, ...(sandbox ? { sandbox } : {}), ...(signal ? { signal } : {}) });
  if (result.stopped) throw new Error("npm install was stopped");
  if (result.timedOut) throw new Error(`npm install did not finish within ${limitWords(timeoutMs)} and was stopped`);
  if (result.code !== 0)
    throw new Error(`exec npm exited ${result.code}: ${cutText(result.stderr !== "" ? result.stderr : result.stdout, nonZeroDetailLength)}`);
}

async function askOrNull<T>(command: string): Promise<T | null> {
  try {
    return (await invoke<T | null>(command)) ?? null;
  } catch {
    return null;
  }
}

function stopQuietly(pid: number): Promise<void> {
  return killProcess(pid).catch(() => {
    // Already gone.
  });
}

export interface EditProxy {
  url: string;
  pid: number;
}

// Starts the web-edit proxy for a plain-http development address, on `port` where that one is
// free. Answers its address and process id once it has printed its marker; none (and the proxy
// stopped) when it is not available, ends first, names a non-loopback address, or says nothing
// within the time limit.
export async function startEditProxy(devUrl: string, lang: PreviewLang, panelId: string, port?: number): Promise<EditProxy | null> {
  try {
    let protocol: string;
    try {
      protocol = new URL(devUrl).protocol;
    } catch {
      return null;
    }
    if (protocol !== "http:") return null;
    const editPort = await askOrNull<number>("web_edit_port");
    const script = await askOrNull<string>("web_proxy_script_path");
    if (editPort === null || !script) return null;

    let announce!: (url: string | null) => void;
    const marker = new Promise<string | null>((resolve) => (announce = resolve));
    let seen = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), proxyStartTimeoutMs)));

    let handle: StreamHandle;
    try {
      handle = await execStreamed("node", [script, devUrl, String(editPort), lang, panelId, ...(port ? [String(port)] : [])], (line) => {
        if (seen) return;
        const found = findProxyUrl(line);
        if (found === undefined) return;
        seen = true;
        announce(found);
      });
    } catch {
      clearTimeout(timer);
      return null;
    }
    const url = await Promise.race([marker, handle.done.then(() => null), timeout]);
    clearTimeout(timer);
    if (url) return { url, pid: handle.pid };
    await stopQuietly(handle.pid);
    return null;
  } catch {
    return null;
  }
}

export interface DevServer {
  pid: number;
  // Sends the stop; the server's group may still be ending when it resolves.
  stop(): Promise<void>;
  // Settles once the server's run has ended (the native side has let go of the product by then)
  // and the exit callback has been called.
  ended: Promise<unknown>;
}

export type ProxyStarter = typeof startEditProxy;

// The port of this machine's loopback that reaches a port of a run (`forwardedPort`).
export type PortForwarder = (pid: number, port: number) => Promise<number>;

// A Vite server listens on its own loopback alone unless told otherwise. In the sandbox that is a
// loopback this machine cannot reach, so there it is told to listen on all of the sandbox's own
// addresses, where the forwarded port arrives; outside one, it stays on this machine's loopback.
export function devServerArgs(devScript: unknown, sandboxed: boolean): string[] {
  const vite = typeof devScript === "string" && /(^|[\s/;&|(])vite(?=\s|$)/.test(devScript);
  return sandboxed && vite ? ["run", "dev", "--", "--host", "0.0.0.0"] : ["run", "dev"];
}

// The development address as this machine reaches it: the port it names, forwarded for the run
// `pid`. Unchanged where the forward is the same port (a run on this machine's network); null
// when the address does not parse.
export async function reachableAddress(address: string, pid: number, forward: PortForwarder): Promise<string | null> {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const port = Number(url.port || (url.protocol === "https:" ? 443 : 80));
  const outside = await forward(pid, port);
  if (outside === port) return address;
  url.hostname = "127.0.0.1";
  url.port = String(outside);
  return url.toString().replace(/\/+$/, "");
}

// Runs `npm run dev` in the folder's sandbox (which `sandbox` narrows; the proxy in front of it is
// ours and runs outside, on `proxyPort` where that one is free). The address callback fires once, with the proxy's address and true, or
// with the development address and false when no proxy could be put in front of it; the exit
// callback fires when the server has ended, after the proxy was stopped. A server whose address
// cannot be reached from this machine is stopped, and ends as one that never said where it is.
export async function startDevServer(
  folder: string,
  onAddress: (url: string, hasEditor: boolean, devUrl: string) => void,
  onExit: (code: number) => void,
  lang: PreviewLang,
  panelId: string,
  startProxy: ProxyStarter = startEditProxy,
  sandbox?: Sandbox,
  forward: PortForwarder = forwardedPort,
  proxyPort?: number,
): Promise<DevServer> {
  let found = false;
  let ended = false;
  let proxyPid: number | null = null;
  let started!: (handle: StreamHandle) => void;
  // Lines may come before the start's answer, the process id the forward needs.
  const running = new Promise<StreamHandle>((resolve) => (started = resolve));

  const reach = async (inside: string) => {
    const handle = await running;
    let devUrl: string | null;
    try {
      devUrl = await reachableAddress(inside, handle.pid, forward);
    } catch (failure) {
      console.warn("[nirab] the preview's address cannot be reached:", failure);
      devUrl = null;
    }
    if (!devUrl) {
      await stopQuietly(handle.pid);
      return;
    }
    const proxy = await startProxy(devUrl, lang, panelId, proxyPort);
    if (ended) {
      if (proxy) void stopQuietly(proxy.pid);
      return;
    }
    if (proxy) {
      proxyPid = proxy.pid;
      onAddress(proxy.url, true, devUrl);
    } else {
      onAddress(devUrl, false, devUrl);
    }
  };

  const onLine = (line: string) => {
    if (found) return;
    const inside = findLocalUrl(line);
    if (!inside) return;
    found = true;
    void reach(inside);
  };

  const scripts = await readPackageScripts(folder);
  const sandboxed = (await sandboxStatus()).available;
  const args = devServerArgs(scripts?.dev, sandboxed);
  const handle = await execStreamed("npm", args, onLine, { cwd: folder, ...(sandbox ? { sandbox } : {}) });
  started(handle);
  const over = handle.done.then(async (code) => {
    ended = true;
    if (proxyPid !== null) {
      const pid = proxyPid;
      proxyPid = null;
      await stopQuietly(pid);
    }
    onExit(code);
  });
  return { pid: handle.pid, stop: () => stopQuietly(handle.pid), ended: over };
}
