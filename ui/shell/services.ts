// Typed wrappers over the shell's services. Each operation is one `invoke` of "<service>.<name>";
// the shell checks the window's permission (and, for the file system, the path's scope) before the
// call runs, so a refused call rejects with the shell's refusal text like any other failure.

import { createChannel, invoke, listen } from "./bridge";

export type UnlistenFn = () => void;

// ---- application information ------------------------------------------------------------------

export function getAppName(): Promise<string> {
  return invoke<string>("app.name");
}

export function getAppIdentifier(): Promise<string> {
  return invoke<string>("app.identifier");
}

export function getAppVersion(): Promise<string> {
  return invoke<string>("app.version");
}

export function getShellVersion(): Promise<string> {
  return invoke<string>("app.shellVersion");
}

// "appimage" when the program runs from a self-contained image; null for any other install.
export function getBundleType(): Promise<string | null> {
  return invoke<string | null>("app.bundleType");
}

// Whether what the page keeps in local storage reaches the disk. When its folder cannot be
// written, local storage still takes every write, into memory only, and reports nothing; the
// reason names the folder and the system's error. Checked anew at every call.
export interface WebStorageState {
  persisted: boolean;
  reason?: string;
}

export function getWebStorageState(): Promise<WebStorageState> {
  return invoke<WebStorageState>("app.webStorage");
}

// ---- events -----------------------------------------------------------------------------------

// Listens to an app event (raised by native code or by `emitEvent`). The handler gets the payload.
// Resolves once the shell has registered the listener; events raised after that are delivered.
export async function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const local = listen<T>(event, handler);
  let id: number;
  try {
    id = await invoke<number>("event.listen", { event });
  } catch (error) {
    local();
    throw error;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    local();
    invoke("event.unlisten", { event, id }).catch(() => {});
  };
}

// Raises an app event for every window and native listener.
export function emitEvent(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("event.emit", { event, payload: payload ?? null });
}

// Raises an app event for one window only (by label).
export function emitEventTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke<void>("event.emitTo", { target, event, payload: payload ?? null });
}

// ---- deep links -------------------------------------------------------------------------------

export const DEEP_LINK_EVENT = "deep-link://new-url";

// The links of the application's own schemes that started this process, or null.
export function getCurrentDeepLinks(): Promise<string[] | null> {
  return invoke<string[] | null>("deep-link.getCurrent");
}

// Links the deep-link service receives while the application runs (a list of URL texts each time).
export function onDeepLinkOpened(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listenEvent<string[]>(DEEP_LINK_EVENT, handler);
}

// ---- the window -------------------------------------------------------------------------------

export const CLOSE_REQUESTED_EVENT = "window://close-requested";
export const THEME_CHANGED_EVENT = "window://theme-changed";

export interface CloseRequestedEvent {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export type CloseRequestedHandler = (event: CloseRequestedEvent) => void | Promise<void>;

// While at least one handler is registered the shell does not close the window itself: it asks
// the page, which runs every handler in registration order and then destroys the window unless
// one of them called `preventDefault`.
const closeHandlers: CloseRequestedHandler[] = [];
let closeRegistration: Promise<UnlistenFn> | null = null;

async function dispatchCloseRequest(): Promise<void> {
  let prevented = false;
  const event: CloseRequestedEvent = {
    preventDefault: () => {
      prevented = true;
    },
    get defaultPrevented() {
      return prevented;
    },
  };
  for (const handler of [...closeHandlers]) {
    try {
      await handler(event);
    } catch (error) {
      console.error("[nirab] close handler failed:", error);
    }
  }
  if (!prevented) await destroyWindow();
}

export async function onCloseRequested(handler: CloseRequestedHandler): Promise<UnlistenFn> {
  closeHandlers.push(handler);
  if (!closeRegistration) {
    closeRegistration = listenEvent<null>(CLOSE_REQUESTED_EVENT, () => {
      void dispatchCloseRequest();
    });
  }
  try {
    await closeRegistration;
  } catch (error) {
    closeHandlers.splice(closeHandlers.indexOf(handler), 1);
    if (closeHandlers.length === 0) closeRegistration = null;
    throw error;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    const at = closeHandlers.indexOf(handler);
    if (at >= 0) closeHandlers.splice(at, 1);
    if (closeHandlers.length === 0 && closeRegistration) {
      const registration = closeRegistration;
      closeRegistration = null;
      registration.then((unlisten) => unlisten()).catch(() => {});
    }
  };
}

// Closes the window without asking (no close request is raised).
export function destroyWindow(): Promise<void> {
  return invoke<void>("window.destroy");
}

export function isWindowFocused(): Promise<boolean> {
  return invoke<boolean>("window.isFocused");
}

export function isWindowMaximized(): Promise<boolean> {
  return invoke<boolean>("window.isMaximized");
}

export function toggleMaximize(): Promise<void> {
  return invoke<void>("window.toggleMaximize");
}

export type Theme = "light" | "dark";

// The desktop's colour scheme as the window follows it; null when the desktop states none.
export function windowTheme(): Promise<Theme | null> {
  return invoke<Theme | null>("window.theme");
}

export function onThemeChanged(handler: (theme: Theme) => void): Promise<UnlistenFn> {
  return listenEvent<Theme>(THEME_CHANGED_EVENT, handler);
}

// ---- dialogs ----------------------------------------------------------------------------------

export type DialogKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
}

export interface ConfirmOptions extends MessageOptions {
  cancelLabel?: string;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
}

// A message with one button; resolves when it is closed.
export function message(text: string, options: MessageOptions = {}): Promise<void> {
  return invoke<void>("dialog.message", { message: text, ...options });
}

// OK / Cancel (or the given labels); true when confirmed.
export function confirm(text: string, options: ConfirmOptions = {}): Promise<boolean> {
  return invoke<boolean>("dialog.confirm", { message: text, ...options });
}

// Yes / No (or the given labels); true for yes.
export function ask(text: string, options: ConfirmOptions = {}): Promise<boolean> {
  return invoke<boolean>("dialog.ask", { message: text, ...options });
}

// The native file-open picker. Absolute paths of the chosen files; empty when cancelled.
export async function openDialog(options: OpenDialogOptions = {}): Promise<string[]> {
  const picked = await invoke<string[] | null>("dialog.open", { ...options });
  return picked ?? [];
}

// ---- file system (confined to the projects folder) --------------------------------------------
// Within a product's folder nothing here follows a link, at a path's last name or on the way to
// it: a read, a listing or an append through one is refused, a write replaces a link at its name
// with the file, and no path in one product reaches another.

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  // Hard links to the same file; above 1 for a regular file, the same file may sit outside.
  nlink: number;
  // Milliseconds since 1970; null where the file system keeps no such time.
  mtime: number | null;
  atime: number | null;
  birthtime: number | null;
  readonly: boolean;
  mode: number;
}

export interface WriteOptions {
  append?: boolean;
  // The file is written at the path itself: a link there (one the agent put at a name the
  // application writes, say) is replaced by the new file instead of leading the write to what it
  // points at.
  noFollow?: boolean;
}

// Bytes as one Base64 text, the way the native side takes them.
export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function copyFile(fromPath: string, toPath: string): Promise<void> {
  return invoke<void>("fs.copyFile", { fromPath, toPath });
}

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>("fs.exists", { path });
}

export function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return invoke<void>("fs.mkdir", { path, recursive: options.recursive ?? false });
}

// The folder's entries in the order the file system lists them; links are reported as links.
export function readDir(path: string): Promise<DirEntry[]> {
  return invoke<DirEntry[]>("fs.readDir", { path });
}

export async function readFile(path: string): Promise<Uint8Array> {
  return fromBase64(await invoke<string>("fs.readFile", { path }));
}

// Checked on the file that is read, not on an earlier look at its path.
export interface ReadOptions {
  // A larger file is refused.
  maxBytes?: number;
  // A file with a second hard link (it may be a file from outside under a harmless name) is refused.
  soleLink?: boolean;
}

// Invalid UTF-8 comes back with U+FFFD in place of each bad sequence. In a product folder no link
// is followed, at the file's own name or on the way to it: a link there is refused.
export function readTextFile(path: string, options: ReadOptions = {}): Promise<string> {
  return invoke<string>("fs.readTextFile", { path, maxBytes: options.maxBytes ?? null, soleLink: options.soleLink ?? false });
}

// Many files in one call: each one's text, or null where it cannot be read (at most 1,000 paths).
export function readTextFiles(paths: string[]): Promise<(string | null)[]> {
  return invoke<(string | null)[]>("fs.readTextFiles", { paths });
}

export function writeFile(path: string, data: Uint8Array, options: WriteOptions = {}): Promise<void> {
  return invoke<void>("fs.writeFile", { path, data: toBase64(data), append: options.append ?? false, noFollow: options.noFollow ?? false });
}

export function writeTextFile(path: string, contents: string, options: WriteOptions = {}): Promise<void> {
  return invoke<void>("fs.writeTextFile", { path, contents, append: options.append ?? false, noFollow: options.noFollow ?? false });
}

// A link is removed itself, never what it points to.
export function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return invoke<void>("fs.remove", { path, recursive: options.recursive ?? false });
}

// The text a link holds (where it points, unresolved); refused for anything that is not a link.
export function readLink(path: string): Promise<string> {
  return invoke<string>("fs.readLink", { path });
}

// Follows a final link.
export function stat(path: string): Promise<FileInfo> {
  return invoke<FileInfo>("fs.stat", { path });
}

// Describes a final link itself.
export function lstat(path: string): Promise<FileInfo> {
  return invoke<FileInfo>("fs.lstat", { path });
}

// ---- notifications ----------------------------------------------------------------------------

export type NotificationPermission = "granted" | "denied" | "default";

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>("notification.isPermissionGranted");
}

export function requestPermission(): Promise<NotificationPermission> {
  return invoke<NotificationPermission>("notification.requestPermission");
}

// Shows a desktop notification through the desktop's notification service.
export function sendNotification(notification: { title: string; body?: string }): Promise<void> {
  return invoke<void>("notification.notify", { title: notification.title, body: notification.body ?? "" });
}

// ---- opener -----------------------------------------------------------------------------------

// Opens an http, https or mailto address in the desktop's own program. Any other address is
// refused (paths go through the native `open_path` command); a failure to start the desktop's
// opener rejects.
export function openUrl(url: string): Promise<void> {
  return invoke<void>("shell.open", { url });
}

// ---- process ----------------------------------------------------------------------------------

export function exitApp(code = 0): Promise<void> {
  return invoke<void>("process.exit", { code });
}

// Starts the program again and ends this process.
export function relaunch(): Promise<void> {
  return invoke<void>("process.restart");
}

// ---- updater ----------------------------------------------------------------------------------

export interface Update {
  // Names the update for the download and install calls.
  rid: number;
  version: string;
  currentVersion: string;
  // Release notes; empty when the update service gives none.
  body: string;
  date: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

// Asks the update endpoint; null when no newer version is offered.
export function checkUpdate(): Promise<Update | null> {
  return invoke<Update | null>("updater.check");
}

// Downloads the update and verifies its signature (nothing on disk changes when it does not
// verify); keeps it until `installUpdate`.
export function downloadUpdate(rid: number, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const channel = createChannel<DownloadEvent>(onEvent ?? (() => {}));
  return invoke<void>("updater.download", { rid, onEvent: channel });
}

// Installs an update fetched by `downloadUpdate`.
export function installUpdate(rid: number): Promise<void> {
  return invoke<void>("updater.install", { rid });
}

// Download, verify and install in one call. Rejects with a clear text where this installation
// cannot replace itself; the caller then offers the manual download. Restart with `relaunch`.
export function downloadAndInstall(rid: number, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const channel = createChannel<DownloadEvent>(onEvent ?? (() => {}));
  return invoke<void>("updater.downloadAndInstall", { rid, onEvent: channel });
}
