// What packaging needs from the machine: Java 17 or newer, an Android SDK, and the Java tools that
// make the upload key and tell whether a bundle is signed. Java and each of its tools are looked up
// on PATH first and then under JAVA_HOME, the way Android Studio installs leave them: a Java the
// check accepts is one whose keytool and jarsigner packaging can then start.

import type { Sandbox } from "../../agent/process";
import { signatureCheckSandbox } from "../../agent/sandbox";
import { runTimed, type TimedResult } from "../../agent/timedProcess";
import { invoke } from "../../shell/bridge";

export const minJavaMajor = 17;
export const javaToolTimeoutMs = 60_000;

export type PrereqIssue = "no-java" | "old-java" | "no-sdk";
export type SignatureAnswer = "verified" | "unsigned" | "unknown";

export interface AndroidToolDeps {
  // Rejects when the program cannot be started.
  run(program: string, args: readonly string[], cwd?: string): Promise<TimedResult>;
  readEnv(name: "JAVA_HOME"): Promise<string | null>;
  detectSdk(): Promise<string | null>;
}

// Java's tools run in `sandbox` when they work in a product folder.
export function javaToolsIn(sandbox: Sandbox): AndroidToolDeps {
  return {
    run: (program, args, cwd) => runTimed(program, args, { ...(cwd ? { cwd, sandbox } : {}), timeoutMs: javaToolTimeoutMs }),
    readEnv: (name) => invoke<string | null>("read_env", { name }),
    detectSdk: () => invoke<string | null>("detect_android_sdk"),
  };
}

// In the product folder a Java tool only reads the bundle the build left (the check of its
// signature): without network, the signing files covered.
export const androidToolDeps: AndroidToolDeps = javaToolsIn(signatureCheckSandbox);

// `java -version` prints `version "17.0.2"`, `version "21"` or, before Java 9, `version "1.8.0_392"`.
export function javaMajorOf(output: string): number | null {
  const match = /version "(\d+)(?:\.(\d+))?/.exec(output);
  if (!match) return null;
  const first = Number(match[1]);
  if (first === 1 && match[2] !== undefined) return Number(match[2]);
  return first;
}

async function javaHomeTools(deps: AndroidToolDeps, tool: string): Promise<string[]> {
  const home = await deps.readEnv("JAVA_HOME").catch(() => null);
  if (!home) return [];
  const base = home.replace(/[\\/]+$/, "");
  return [`${base}/bin/${tool}`, `${base}\\bin\\${tool}.exe`];
}

// Where a Java tool ("java", "keytool", "jarsigner") is looked for, in order.
export async function javaToolCandidates(tool: string, deps: AndroidToolDeps = androidToolDeps): Promise<string[]> {
  return [tool, ...(await javaHomeTools(deps, tool))];
}

// Runs a Java tool from the first place it starts from; rejects when it starts from none.
export async function runJavaTool(tool: string, args: readonly string[], cwd: string, deps: AndroidToolDeps = androidToolDeps): Promise<TimedResult> {
  let failure: unknown = `${tool} not found`;
  for (const program of await javaToolCandidates(tool, deps)) {
    try {
      return await deps.run(program, args, cwd);
    } catch (error) {
      failure = error;
    }
  }
  throw failure;
}

export async function detectJava(deps: AndroidToolDeps = androidToolDeps): Promise<{ present: boolean; major: number | null }> {
  for (const program of await javaToolCandidates("java", deps)) {
    let result: TimedResult;
    try {
      result = await deps.run(program, ["-version"]);
    } catch {
      continue;
    }
    return { present: true, major: javaMajorOf(result.stderr || result.stdout) };
  }
  return { present: false, major: null };
}

// True or false by the SDK search; null when the search itself failed.
export async function detectAndroidSdk(deps: AndroidToolDeps = androidToolDeps): Promise<boolean | null> {
  try {
    return (await deps.detectSdk()) !== null;
  } catch {
    return null;
  }
}

export async function checkAndroidPrereqs(
  deps: AndroidToolDeps = androidToolDeps,
): Promise<{ issue: PrereqIssue | null; javaMajor: number | null }> {
  const [java, sdk] = await Promise.all([detectJava(deps), detectAndroidSdk(deps)]);
  if (!java.present) return { issue: "no-java", javaMajor: null };
  if (java.major !== null && java.major < minJavaMajor) return { issue: "old-java", javaMajor: java.major };
  if (sdk === false) return { issue: "no-sdk", javaMajor: java.major };
  return { issue: null, javaMajor: java.major };
}

export function signatureAnswerOf(output: string): SignatureAnswer {
  if (/\bjar verified\b/i.test(output)) return "verified";
  if (/\bjar is unsigned\b/i.test(output)) return "unsigned";
  return "unknown";
}

// Null when no jarsigner could be started at all.
export async function verifyAabSignature(
  projectDir: string,
  bundlePath: string,
  deps: AndroidToolDeps = androidToolDeps,
): Promise<SignatureAnswer | null> {
  const args = ["-J-Duser.language=en", "-J-Duser.country=US", "-verify", bundlePath];
  const answers: SignatureAnswer[] = [];
  const tryOne = async (program: string) => {
    try {
      const result = await deps.run(program, args, projectDir);
      answers.push(result.timedOut ? "unknown" : signatureAnswerOf(`${result.stdout}\n${result.stderr}`));
    } catch {
      // Not installed there.
    }
  };
  // Every installation is asked until one verifies: an older jarsigner may not read the bundle.
  for (const program of await javaToolCandidates("jarsigner", deps)) {
    await tryOne(program);
    if (answers.includes("verified")) return "verified";
  }
  if (answers.length === 0) return null;
  return answers.includes("unsigned") ? "unsigned" : "unknown";
}
