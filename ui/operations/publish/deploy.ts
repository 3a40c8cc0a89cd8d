// The deploy module: the product's `dist` folder packed into one request, the slug suggestion and
// check, the three deploy endpoints, and the code checks that publishing and change runs ask.

import { useAuthStore } from "../../account/authStore";
import { serviceCall } from "../../account/serviceCall";
import { runLimitMs } from "../../agent/limits";
import { walkProjectTree } from "../../agent/projectTree";
import type { DeployWarning } from "../../pipeline/buildState";
import { lstat, readDir, readFile, readTextFile } from "../../shell/services";
import { stripJsComments } from "../../pipeline/secretScan";
import { kindInBytes, leavingSecrets, secretFoundIn } from "../android/leavingPasswords";
import { slugFromText } from "./slug";
import type { Sandbox } from "../../agent/process";
import { runLimited } from "../../agent/timedProcess";
import { cutText } from "../../shell/text";

export const deployLimits = { files: 2000, bytes: 52_428_800 } as const;
export const deployTimeoutMs = 120_000;
export const verifyTimeoutMs = 25_000;
export const slugCheckTimeoutMs = 15_000;
export const ideaLength = 200;

export interface DeployFile {
  path: string;
  contentBase64: string;
}

// Standard Base64 of the bytes, produced a slice at a time so that a large file never becomes one
// huge binary string first. Each slice is a whole number of 3-byte groups, so the slices' texts
// join into the Base64 of the whole file (no padding in the middle).
export const base64SliceBytes = 32_766;

export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += base64SliceBytes) {
    const slice = bytes.subarray(at, at + base64SliceBytes);
    let binary = "";
    for (let i = 0; i < slice.length; i += 8192) binary += String.fromCharCode(...slice.subarray(i, i + 8192));
    parts.push(btoa(binary));
  }
  return parts.join("");
}

// The decoded size as the service counts it.
export function decodedSize(base64: string): number {
  return Math.floor((base64.length * 3) / 4);
}

export type CollectError = "dist-empty" | "too-many-files" | "too-large" | "no-index";

async function isRealFolder(path: string): Promise<boolean> {
  try {
    const info = await lstat(path);
    return info.isDirectory && !info.isSymlink;
  } catch {
    return false;
  }
}

// The regular files under `dist`, depth first in listing order. Links are neither followed nor
// packed: a link in `dist` could point at any file the application may read (another product's
// `.env.local`, say), which would then be published to the world.
async function listDistFiles(dist: string): Promise<string[]> {
  const found: string[] = [];
  const walk = async (relative: string): Promise<void> => {
    const entries = await readDir(relative ? `${dist}/${relative}` : dist);
    for (const entry of entries) {
      if (entry.isSymlink) continue;
      const path = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory) await walk(path);
      else if (entry.isFile) found.push(path);
      // The check stops at the first file past the limit; the error needs no exact count.
      if (found.length > deployLimits.files) return;
    }
  };
  await walk("");
  return found;
}

// A built file that holds a secret the application holds (the upload keystore's passwords, the
// service token, the own key, the agent's login) stops the publish before anything is sent: the
// built site is readable by anyone.
export async function collectDeployFiles(projectDir: string): Promise<DeployFile[]> {
  const dist = `${projectDir.replace(/\/+$/, "")}/dist`;
  const secrets = await leavingSecrets(projectDir);
  const paths = (await isRealFolder(dist)) ? await listDistFiles(dist) : [];
  if (paths.length === 0) throw new Error("dist-empty");
  if (paths.length > deployLimits.files) throw new Error("too-many-files");
  const files: DeployFile[] = [];
  let total = 0;
  for (const path of paths) {
    // Checked again at read time: the listing may be older than the folder.
    const info = await lstat(`${dist}/${path}`);
    if (!info.isFile || info.isSymlink) continue;
    const bytes = await readFile(`${dist}/${path}`);
    const carried = kindInBytes(bytes, secrets);
    if (carried) throw secretFoundIn(carried, `dist/${path}`);
    const contentBase64 = bytesToBase64(bytes);
    total += decodedSize(contentBase64);
    if (total > deployLimits.bytes) throw new Error("too-large");
    files.push({ path, contentBase64 });
  }
  if (files.length === 0) throw new Error("dist-empty");
  if (!files.some((file) => file.path === "index.html")) throw new Error("no-index");
  return files;
}

// The first piece of a page title, before any of the usual separators.
export function titleSlugText(title: string): string {
  const first = title.split(/[—–|:·]/)[0].trim();
  return first || title.trim();
}

export function pageTitle(html: string): string | null {
  const match = /<title[^>]*>([\s\S]*?)<\/title>/i.exec(html);
  return match ? match[1] : null;
}

export async function slugFromTitle(projectDir: string, idea: string): Promise<string> {
  try {
    const html = await readTextFile(`${projectDir.replace(/\/+$/, "")}/dist/index.html`);
    const title = pageTitle(html);
    if (title !== null) {
      const slug = slugFromText(titleSlugText(title));
      if (slug) return slug;
    }
  } catch {
    // No built page: the idea names the product.
  }
  return slugFromText(idea);
}

function serviceToken(): string | null {
  const token = useAuthStore.getState().nirabToken;
  return typeof token === "string" && token !== "" ? token : null;
}

export interface SlugVerdict {
  available: boolean;
  reason?: string;
}

// The service's word on a slug; "unknown" whenever it cannot be had.
export async function checkSlug(slug: string, clientId: string, fetchFn?: typeof fetch): Promise<SlugVerdict | "unknown"> {
  const token = serviceToken();
  if (!token) return "unknown";
  try {
    const query = `slug=${encodeURIComponent(slug)}&clientId=${encodeURIComponent(clientId)}`;
    const reply = await serviceCall(`deploy/check?${query}`, {
      token,
      timeoutMs: slugCheckTimeoutMs,
      texts: { timeout: "unknown", network: "unknown" },
      fetchFn,
    });
    if (reply.status < 200 || reply.status > 299) return "unknown";
    const body: unknown = await reply.json();
    if (!body || typeof body !== "object") return "unknown";
    const { available, reason } = body as Record<string, unknown>;
    return { available: available === true, ...(typeof reason === "string" ? { reason } : {}) };
  } catch {
    return "unknown";
  }
}

export type DeployPhase = "building" | "uploading";

export interface DeployRequest {
  clientId: string;
  idea: string;
  projectDir: string;
  slug: string | null;
  anonymous: boolean;
}

export interface DeployResult {
  url: string;
  warnings: string[];
}

export interface DeployDeps {
  // The platform's fetch unless a test hands in another.
  fetch?: typeof fetch;
  runBuild(projectDir: string): Promise<number>;
  collectFiles(projectDir: string): Promise<DeployFile[]>;
  deployEdgeFunctions(clientId: string, projectDir: string): Promise<{ result: "ok" | "failed" | "skipped" }>;
}

// `npm run build` through the streamed runner, in the sandbox when one is given; its lines are not
// needed. A build that hangs is stopped with its whole process group at its limit, and the publish
// fails with "build-timeout".
export async function runProductBuild(projectDir: string, timeoutMs = runLimitMs("npmBuild"), sandbox?: Sandbox): Promise<number> {
  const exit = await runLimited("npm", ["run", "build"], () => {}, { cwd: projectDir, timeoutMs, ...(sandbox ? { sandbox } : {}) });
  if (exit.timedOut) throw new Error("build-timeout");
  return exit.code;
}

async function replyError(reply: Response): Promise<string> {
  let text = "";
  try {
    const body: unknown = await reply.json();
    if (body && typeof body === "object" && typeof (body as { error?: unknown }).error === "string")
      text = (body as { error: string }).error;
  } catch {
    // No readable body: the status alone decides.
  }
  const status = reply.status;
  if (status === 503 && text === "deploy_state_unknown") return "deploy-state-unknown";
  if (/.path invalid/i.test(text)) return "unsupported-file";
  if (/too many files/i.test(text)) return "too-many-files";
  if (/too large|payload too large/i.test(text)) return "too-large";
  if (/index\.html required/i.test(text)) return "no-index";
  if (/files empty/i.test(text)) return "dist-empty";
  if (status === 400 && /slug/i.test(text)) return "slug-invalid";
  return `deploy-failed-${status}`;
}

export async function deployProduct(
  request: DeployRequest,
  onPhase: (phase: DeployPhase) => void,
  deps: DeployDeps,
): Promise<DeployResult> {
  const token = serviceToken();
  if (!token) throw new Error("nirab-auth-required");
  onPhase("building");
  if ((await deps.runBuild(request.projectDir)) !== 0) throw new Error("build-failed");
  onPhase("uploading");
  const files = await deps.collectFiles(request.projectDir);
  const body: Record<string, unknown> = {
    clientId: request.clientId,
    idea: cutText(request.idea, ideaLength),
    slug: request.slug,
    ...(request.anonymous ? { anonymous: true } : {}),
    files,
  };
  const reply = await serviceCall("deploy", {
    method: "POST",
    token,
    json: body,
    timeoutMs: deployTimeoutMs,
    texts: { timeout: "deploy-timeout", network: "deploy-network" },
    fetchFn: deps.fetch,
  });
  if (reply.status < 200 || reply.status > 299) throw new Error(await replyError(reply));
  let answer: Record<string, unknown> = {};
  try {
    const parsed: unknown = await reply.json();
    if (parsed && typeof parsed === "object") answer = parsed as Record<string, unknown>;
  } catch {
    // An unreadable success has no address: "no-url" below.
  }
  const url = typeof answer.url === "string" ? answer.url : "";
  if (!url.startsWith("https://")) throw new Error("no-url");
  const warnings = Array.isArray(answer.warnings) ? answer.warnings.filter((w): w is string => typeof w === "string") : [];
  const edge = await deps.deployEdgeFunctions(request.clientId, request.projectDir);
  if (edge.result === "failed") warnings.push("edge_functions_failed");
  return { url, warnings };
}

// The service's late checks of a publish; an empty list on any failure.
export async function verifyDeploy(clientId: string, fetchFn?: typeof fetch): Promise<string[]> {
  const token = serviceToken();
  if (!token) return [];
  try {
    const reply = await serviceCall("deploy/verify", {
      method: "POST",
      token,
      json: { clientId },
      timeoutMs: verifyTimeoutMs,
      texts: { timeout: "verify-timeout", network: "verify-network" },
      fetchFn,
    });
    if (reply.status < 200 || reply.status > 299) return [];
    const body: unknown = await reply.json();
    const warnings = body && typeof body === "object" ? (body as { warnings?: unknown }).warnings : undefined;
    return Array.isArray(warnings) ? warnings.filter((w): w is string => typeof w === "string") : [];
  } catch {
    return [];
  }
}

// The one warning shown under the live address: the first of these the publish reported.
export const warningPrecedence: readonly [string, DeployWarning][] = [
  ["email_confirm_unverified", "emailConfirm"],
  ["auth_config_failed", "authConfig"],
  ["admin_bootstrap_failed", "adminAccess"],
  ["edge_functions_failed", "edgeFunctions"],
  ["email_delivery_down", "emailDown"],
  ["email_setup_unverified", "emailSetup"],
  ["publish_checks_incomplete", "publishChecks"],
];

export function deployWarningOf(warnings: readonly string[]): DeployWarning | null {
  for (const [code, warning] of warningPrecedence) if (warnings.includes(code)) return warning;
  return null;
}

// The late "data path broken" verdict replaces only the softer warnings.
export const dataPathReplaces: readonly (DeployWarning | null)[] = [null, "emailDown", "publishChecks", "edgeFunctions"];

const scriptFilePattern = /\.(?:[cm]?[jt]sx?|vue|svelte|astro)$/i;

async function someFile(projectDir: string, matches: (path: string) => boolean, test: (text: string) => boolean): Promise<boolean> {
  let found = false;
  await walkProjectTree(projectDir, async (relative, absolute) => {
    if (found || !matches(relative)) return;
    let text: string;
    try {
      text = await readTextFile(absolute);
    } catch {
      return;
    }
    if (test(text)) found = true;
  });
  return found;
}

export function callsAnonymousSignIn(source: string): boolean {
  return stripJsComments(source).includes("signInAnonymously(");
}

export function stripSqlComments(sql: string): string {
  return sql.replace(/\/\*[\s\S]*?\*\//g, "").replace(/--[^\n]*/g, "");
}

export function namesAdminTable(sql: string): boolean {
  return /\bapp_admins\b/i.test(stripSqlComments(sql));
}

export function usesAnonymousSignIn(projectDir: string): Promise<boolean> {
  return someFile(projectDir, (path) => scriptFilePattern.test(path), callsAnonymousSignIn);
}

export function usesAdminTable(projectDir: string): Promise<boolean> {
  return someFile(projectDir, (path) => /\.sql$/i.test(path), namesAdminTable);
}
