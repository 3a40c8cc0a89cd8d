// Whether the agent's work builds and passes its tests is not taken from the agent's word: the
// application runs the product's own `npm run build` and `npm test` and keeps only the tail of
// their output, which is what a fix run gets to see. Two small utilities of publishing live here
// too: the live-address slug and a fetch with a time limit.

import { exists, readTextFile } from "../shell/services";
import { fetchWithin } from "../shell/timedFetch";
import { limitWords, runLimitMs, type RunLimit } from "./limits";
import type { Sandbox } from "./process";
import { runLimited } from "./timedProcess";

export interface NpmScriptResult {
  code: number;
  // The last 15 output lines, standard output and standard error together in arrival order; a
  // run stopped at its time limit ends with the line that says so.
  tail: string;
  // The product's package.json has no such script (nothing was run).
  missing: boolean;
  // The run passed its time limit and its process group was stopped.
  timedOut?: boolean;
}

export type TestOutcome =
  | { status: "pass" }
  | { status: "skipped" }
  | { status: "fail"; detail: string; kind: "build" | "test" };

export const keptLines = 40;
export const tailLines = 15;

// The scripts of the product's package.json, or null when there is no readable one (then npm
// itself decides, and its failure is the product's failure).
export async function readPackageScripts(folder: string): Promise<Record<string, unknown> | null> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(await readTextFile(`${folder.replace(/\/+$/, "")}/package.json`));
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return null;
  const scripts = (parsed as { scripts?: unknown }).scripts;
  return scripts && typeof scripts === "object" && !Array.isArray(scripts) ? (scripts as Record<string, unknown>) : {};
}

// The npm script a command line names: "run <name>" / "run-script <name>", or the lifecycle
// shorthands npm accepts without "run".
export function scriptNamed(program: string, args: readonly string[]): string | null {
  if (program !== "npm" || args.length === 0) return null;
  if ((args[0] === "run" || args[0] === "run-script") && args.length > 1) return args[1];
  if (["test", "t", "tst"].includes(args[0])) return "test";
  if (["start", "stop", "restart"].includes(args[0])) return args[0];
  return null;
}

// The limit of an npm command line: install, the build script, or the tests (any other script
// runs under the build's limit).
export function npmLimitOf(args: readonly string[]): RunLimit {
  if (["install", "i", "ci"].includes(args[0] ?? "")) return "npmInstall";
  return scriptNamed("npm", args) === "test" ? "npmTest" : "npmBuild";
}

// The line a run stopped at its limit ends its output with: what the fix run and the log show.
export function npmTimeoutLine(args: readonly string[], timeoutMs: number): string {
  return `npm ${args.join(" ")} did not finish within ${limitWords(timeoutMs)} and was stopped.`;
}

// Whether a script is missing is read from the product's own package.json, never from npm's
// output: a script that chains a missing sub-script prints npm's "Missing script" text too, and
// that is a failure of the product, not an absent script. A script that hangs (a test runner in
// watch mode, a build waiting on a prompt) is stopped with its whole process group at its limit.
// It runs in the product's sandbox, which `sandbox` narrows (`ui/agent/sandbox.ts`).
export async function runNpmScript(
  program: string,
  args: readonly string[],
  folder: string,
  env?: Record<string, string>,
  onPid?: (pid: number) => void,
  timeoutMs = runLimitMs(npmLimitOf(args)),
  sandbox?: Sandbox,
): Promise<NpmScriptResult> {
  const script = scriptNamed(program, args);
  if (script !== null) {
    const scripts = await readPackageScripts(folder);
    if (scripts !== null && typeof scripts[script] !== "string") return { code: 1, tail: "", missing: true };
  }
  const lines: string[] = [];
  const exit = await runLimited(
    program,
    args,
    (line) => {
      lines.push(line);
      if (lines.length > keptLines) lines.shift();
    },
    { ...(env ? { cwd: folder, env } : { cwd: folder }), timeoutMs, ...(onPid ? { onPid } : {}), ...(sandbox ? { sandbox } : {}) },
  );
  if (exit.timedOut) lines.push(npmTimeoutLine(args, timeoutMs));
  const result: NpmScriptResult = { code: exit.code, tail: lines.slice(-tailLines).join("\n"), missing: false };
  if (exit.timedOut) result.timedOut = true;
  return result;
}

// `npm run build`, then `npm test` with CI set so that watch-mode runners exit. A product without
// a build script is "skipped" and its tests are not run; one without a test script passes (the
// test census tells whether such a pass means anything). A script stopped at its limit fails,
// whatever its exit status.
export async function runBuildAndTests(
  folder: string,
  onPid?: (pid: number) => void,
  limitsMs: { build?: number; test?: number } = {},
  sandbox?: Sandbox,
): Promise<TestOutcome> {
  const build = await runNpmScript("npm", ["run", "build"], folder, undefined, onPid, limitsMs.build, sandbox);
  if (build.missing) return { status: "skipped" };
  if (build.code !== 0 || build.timedOut) return { status: "fail", detail: build.tail, kind: "build" };
  const test = await runNpmScript("npm", ["test"], folder, { CI: "true" }, onPid, limitsMs.test, sandbox);
  if (test.missing || (test.code === 0 && !test.timedOut)) return { status: "pass" };
  return { status: "fail", detail: test.tail, kind: "test" };
}

// The package fields whose entries npm installs into node_modules.
const installedFields = ["dependencies", "devDependencies", "optionalDependencies"] as const;

// Whether the packages the product declares are not installed: npm writes
// node_modules/.package-lock.json at the end of every complete install. A product that declares
// none needs none, and an unreadable package.json is npm's to judge when the scripts run.
export async function packagesMissing(folder: string): Promise<boolean> {
  const root = folder.replace(/\/+$/, "");
  let parsed: unknown;
  try {
    parsed = JSON.parse(await readTextFile(`${root}/package.json`));
  } catch {
    return false;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return false;
  const declared = installedFields.some((field) => {
    const entries = (parsed as Record<string, unknown>)[field];
    return !!entries && typeof entries === "object" && Object.keys(entries).length > 0;
  });
  if (!declared) return false;
  try {
    return !(await exists(`${root}/node_modules/.package-lock.json`));
  } catch {
    return true;
  }
}

export const cacheInstallArgs = ["ci", "--offline", "--ignore-scripts", "--no-audit", "--no-fund"] as const;

// The install of a run without network: exactly the versions the lockfile names, from npm's cache
// alone, and no install script of any package or of the product itself. True when it installed.
export async function installFromCache(folder: string, sandbox?: Sandbox, onPid?: (pid: number) => void): Promise<boolean> {
  const result = await runNpmScript("npm", cacheInstallArgs, folder, undefined, onPid, undefined, sandbox);
  return result.code === 0 && !result.timedOut;
}

const hostLabel = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;

// The first label of the address's host, when it is a valid host label; else empty.
export function liveSlugOf(address: string | null | undefined): string {
  if (!address) return "";
  let host: string;
  try {
    host = new URL(address).hostname;
  } catch {
    return "";
  }
  const label = host.split(".")[0];
  return hostLabel.test(label) ? label : "";
}

export interface TimeoutTexts {
  timeout: string;
  network: string;
}

// The limit covers the whole reply, its body too: a service that sends its headers and then
// stalls (or breaks off) mid-body would otherwise leave the caller waiting for good. The reply
// comes back fully read, as a response of its own.
export function fetchWithTimeout(
  address: string,
  init: RequestInit,
  timeoutMs: number,
  texts: TimeoutTexts,
  fetchFn: typeof fetch = fetch,
): Promise<Response> {
  return fetchWithin(address, init, timeoutMs, texts, fetchFn);
}
