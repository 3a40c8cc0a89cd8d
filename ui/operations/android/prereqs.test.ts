import { execFileSync, spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { beforeAll, describe, expect, it } from "vitest";

import type { TimedResult } from "../../agent/timedProcess";
import { checkAndroidPrereqs, detectJava, javaMajorOf, signatureAnswerOf, verifyAabSignature, type AndroidToolDeps } from "./prereqs";

const fixtures = path.resolve(__dirname, "../../../tests/fixtures/android");

// Answers by program: a text printed on standard error, or a program that cannot be started.
function scripted(answers: Record<string, { stderr?: string; stdout?: string } | "missing">, javaHome: string | null = null, sdk: string | null = "/sdk") {
  const calls: string[] = [];
  const deps: AndroidToolDeps = {
    run: async (program) => {
      calls.push(program);
      const answer = answers[program] ?? "missing";
      if (answer === "missing") throw "spawn failed: No such file or directory";
      return { code: 0, stdout: answer.stdout ?? "", stderr: answer.stderr ?? "", timedOut: false };
    },
    readEnv: async () => javaHome,
    detectSdk: async () => sdk,
  };
  return { deps, calls };
}

describe("the Java major version", () => {
  it.each([
    ['openjdk version "1.8.0_392"\nOpenJDK Runtime Environment', 8],
    ['openjdk version "17" 2021-09-14', 17],
    ['openjdk version "21.0.2" 2024-01-16', 21],
    ['java version "11.0.20" 2023-07-18 LTS', 11],
    ["no version here", null],
  ])("%j is %s", (output, major) => {
    expect(javaMajorOf(output)).toBe(major);
  });
});

describe("the packaging prerequisites", () => {
  it.each([
    ["Java 8", { java: { stderr: 'openjdk version "1.8.0_392"' } }, "/sdk", { issue: "old-java", javaMajor: 8 }],
    ["Java 17", { java: { stderr: 'openjdk version "17" 2021-09-14' } }, "/sdk", { issue: null, javaMajor: 17 }],
    ["Java 21 without an SDK", { java: { stderr: 'openjdk version "21.0.2"' } }, null, { issue: "no-sdk", javaMajor: 21 }],
    ["no Java", {}, "/sdk", { issue: "no-java", javaMajor: null }],
    ["a Java that names no version", { java: { stdout: "something" } }, "/sdk", { issue: null, javaMajor: null }],
  ] as const)("%s", async (_name, answers, sdk, expected) => {
    expect(await checkAndroidPrereqs(scripted(answers as never, null, sdk).deps)).toEqual(expected);
  });

  it("falls back to JAVA_HOME's java when none is on PATH", async () => {
    const { deps, calls } = scripted({ "/opt/jdk/bin/java": { stderr: 'openjdk version "17.0.9"' } }, "/opt/jdk/");
    expect(await detectJava(deps)).toEqual({ present: true, major: 17 });
    expect(calls).toEqual(["java", "/opt/jdk/bin/java"]);
  });

  it("a failed SDK search is no issue", async () => {
    const { deps } = scripted({ java: { stderr: 'version "17"' } });
    deps.detectSdk = async () => {
      throw new Error("bridge down");
    };
    expect(await checkAndroidPrereqs(deps)).toEqual({ issue: null, javaMajor: 17 });
  });
});

describe("the answer of jarsigner", () => {
  it.each([
    ["jar verified.\n\nWarning: self-signed", "verified"],
    ["JAR VERIFIED", "verified"],
    ["no manifest.\n\njar is unsigned.", "unsigned"],
    ["jarsigner: java.util.zip.ZipException: zip END header not found", "unknown"],
    ["the jar verifiedness is unclear", "unknown"],
  ])("%j is %s", (output, answer) => {
    expect(signatureAnswerOf(output)).toBe(answer);
  });

  it("counts a bundle verified by JAVA_HOME's jarsigner after PATH's said unsigned", async () => {
    const { deps, calls } = scripted({ jarsigner: { stdout: "jar is unsigned." }, "/jdk/bin/jarsigner": { stdout: "jar verified." } }, "/jdk");
    expect(await verifyAabSignature("/p", "b.aab", deps)).toBe("verified");
    expect(calls).toEqual(["jarsigner", "/jdk/bin/jarsigner"]);
  });

  it("answers unsigned when any attempt said so, and nothing when no jarsigner started", async () => {
    expect(await verifyAabSignature("/p", "b.aab", scripted({ jarsigner: { stdout: "jar is unsigned." } }, "/jdk").deps)).toBe("unsigned");
    expect(await verifyAabSignature("/p", "b.aab", scripted({}, "/jdk").deps)).toBeNull();
  });
});

// The real jarsigner and keytool of this machine on real files.
describe("bundles checked by the real jarsigner", () => {
  const work = mkdtempSync(path.join(tmpdir(), "nirab-sign-"));
  const realTools: AndroidToolDeps = {
    run: async (program, args, cwd): Promise<TimedResult> => {
      const result = spawnSync(program, args, { cwd, encoding: "utf8", timeout: 60_000 });
      if (result.error) throw result.error.message;
      return { code: result.status ?? -1, stdout: result.stdout, stderr: result.stderr, timedOut: false };
    },
    readEnv: async () => null,
    detectSdk: async () => null,
  };

  beforeAll(() => {
    cpSync(path.join(fixtures, "app-release.aab"), path.join(work, "no-manifest.aab"));
    cpSync(path.join(fixtures, "app-release.aab"), path.join(work, "signed.aab"));
    writeFileSync(path.join(work, "not-a-zip.aab"), "PK? not really a zip\n");
    mkdirSync(path.join(work, "with-manifest/META-INF"), { recursive: true });
    writeFileSync(path.join(work, "with-manifest/META-INF/MANIFEST.MF"), "Manifest-Version: 1.0\r\n\r\n");
    writeFileSync(path.join(work, "with-manifest/BundleConfig.pb"), "bundletool");
    execFileSync("zip", ["-q", "-r", "../unsigned.aab", "META-INF", "BundleConfig.pb"], { cwd: path.join(work, "with-manifest") });
    writeFileSync(path.join(work, "pass"), "fixture-store-pass\n");
    execFileSync("keytool", ["-genkeypair", "-keystore", "k.jks", "-alias", "upload", "-keyalg", "RSA", "-keysize", "2048", "-validity", "10", "-storepass:file", "pass", "-keypass:file", "pass", "-dname", "CN=Fixture, O=Nirab, C=TR"], { cwd: work, stdio: "ignore" });
    execFileSync("jarsigner", ["-keystore", "k.jks", "-storepass:file", "pass", "-keypass:file", "pass", "signed.aab", "upload"], { cwd: work, stdio: "ignore" });
  }, 120_000);

  it.each([
    ["a signed bundle", "verified", "signed.aab"],
    ["a bundle with a manifest and no signature", "unsigned", "unsigned.aab"],
    ["a bundle without a manifest", "unsigned", "no-manifest.aab"],
    ["a file that is not a zip", "unknown", "not-a-zip.aab"],
  ])("%s answers %s", async (_name, answer, file) => {
    expect(await verifyAabSignature(work, file, realTools)).toBe(answer);
  }, 60_000);

  it("no jarsigner anywhere gives no answer", async () => {
    const none: AndroidToolDeps = { ...realTools, run: (program, args, cwd) => realTools.run(`/nonexistent/${program}`, args, cwd) };
    expect(await verifyAabSignature(work, "signed.aab", none)).toBeNull();
  });
});
