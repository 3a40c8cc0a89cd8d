import { describe, expect, it } from "vitest";

import { createBuildStore } from "../../pipeline/buildStore";
import type { AgentRunResult } from "../../agent/runner";
import type { AndroidRunInput } from "../../prompts/androidPrompts";
import { installPackagingActions, type PackagingDeps } from "./packaging";
import type { PrereqIssue, SignatureAnswer } from "./prereqs";
import { SigningError } from "./signing";

const folder = "/home/u/NirabProjects/shop";
const apk = `${folder}/android/app/build/outputs/apk/debug/app-debug.apk`;
const aab = `${folder}/android/app/build/outputs/bundle/release/app-release.aab`;

interface Scenario {
  prereqs?: { issue: PrereqIssue | null; javaMajor: number | null };
  produces?: boolean;
  signature?: SignatureAnswer | null;
  removeFails?: boolean;
  setAside?: string[];
  signFails?: Error;
  keystoreFails?: Error;
  run?: (input: AndroidRunInput) => Promise<AgentRunResult>;
}

function setup(scenario: Scenario = {}) {
  const files = new Set<string>();
  const calls: string[] = [];
  const opened: string[] = [];
  const killed: number[] = [];
  const produce = async (input: AndroidRunInput, file: string): Promise<AgentRunResult> => {
    input.onPid(4242);
    if (scenario.produces !== false) files.add(file);
    return { ok: true, text: "Done.", raw: "", durationMs: 1 };
  };
  const deps: PackagingDeps = {
    exists: async (path) => files.has(path),
    removeArtifact: async (path) => {
      calls.push(`remove ${path}`);
      if (scenario.removeFails) throw new Error("EACCES");
      files.delete(path);
    },
    checkAndroidPrereqs: async () => scenario.prereqs ?? { issue: null, javaMajor: 17 },
    resolveAppId: async () => "dev.nirab.shop.u0123456789abcdef",
    prepareSigningFolder: async (dir) => (calls.push(`folder ${dir}`), scenario.setAside ?? []),
    ensureUploadKeystore: async () => {
      calls.push("keystore");
      if (scenario.keystoreFails) throw scenario.keystoreFails;
    },
    signBundle: async (dir, bundle) => {
      calls.push(`sign ${dir} ${bundle}`);
      if (scenario.signFails) throw scenario.signFails;
    },
    verifyAabSignature: async () => (scenario.signature === undefined ? "verified" : scenario.signature),
    runApk: (input) => (calls.push(`apk ${input.appId}`), scenario.run ? scenario.run(input) : produce(input, apk)),
    runAab: (input) => (calls.push(`aab ${input.appId}`), scenario.run ? scenario.run(input) : produce(input, aab)),
    openFolder: async (path) => void opened.push(path),
    killProcess: async (pid) => void killed.push(pid),
  };
  const store = createBuildStore({ killProcess: async () => {}, clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
  installPackagingActions(store, deps);
  store.setState({ status: "done", projectDir: folder, idea: "Shop" });
  const native = () => {
    const s = store.getState();
    return { status: s.nativeStatus, artifact: s.nativeArtifact, apk: s.nativeApkPath, aab: s.nativeAabPath, error: s.nativeError, sdkBlocked: s.nativeSdkBlocked, issue: s.nativePrereqIssue };
  };
  return { store, files, calls, opened, killed, native };
}

describe("packaging an Android app", () => {
  it("builds the test package on a first run, when there was no previous file, and opens its folder", async () => {
    const t = setup();
    await t.store.getState().packageAndroid!("en");
    expect(t.native()).toEqual({ status: "ready", artifact: "apk", apk, aab: null, error: null, sdkBlocked: false, issue: null });
    expect(t.calls).toEqual([`remove ${apk}`, `folder ${folder}`, "apk dev.nirab.shop.u0123456789abcdef"]);
    expect(t.opened).toEqual([`${folder}/android/app/build/outputs/apk/debug`]);
  });

  it("makes the upload key before the bundle run, signs the bundle after it and accepts only a verified bundle", async () => {
    const t = setup();
    await t.store.getState().packageAndroidAab!("en");
    expect(t.native()).toMatchObject({ status: "ready", artifact: "aab", aab });
    expect(t.calls).toEqual([
      `remove ${aab}`,
      `folder ${folder}`,
      "keystore",
      "aab dev.nirab.shop.u0123456789abcdef",
      `sign ${folder} android/app/build/outputs/bundle/release/app-release.aab`,
    ]);
  });

  // Something a run left where the key is kept: no run of this packaging starts, and the founder
  // hears where it went, in their language.
  it.each([
    ["en", ["nirab-signing-set-aside"], "Something I didn't make stood where the upload key is kept (nirab-signing) in the product folder — most likely a folder, link or file left by the product's own code or brought in with a copied repository. I won't sign with it: I moved it aside as “nirab-signing-set-aside” and made an empty folder only you can open in its place. Look at it and delete it if you don't need it. Then try again."],
    ["tr", ["nirab-signing-set-aside", "nirab-signing-set-aside-2"], "Ürün klasöründe yükleme anahtarının yerinde (nirab-signing) benim yapmadığım bir şey vardı — büyük olasılıkla ürünün kendi kodunun bıraktığı ya da kopyalanan bir depoyla gelen bir klasör, bağlantı ya da dosya. Onunla imzalamam: “nirab-signing-set-aside”, “nirab-signing-set-aside-2” adıyla kenara aldım ve yerine boş, yalnızca senin açabildiğin bir klasör yaptım. İçine bakıp gerekmiyorsa silebilirsin. Tekrar dene."],
  ] as const)("stops when something was moved aside from the signing folder's place (%s)", async (lang, setAside, text) => {
    for (const start of ["packageAndroid", "packageAndroidAab"] as const) {
      const t = setup({ setAside: [...setAside] });
      await t.store.getState()[start]!(lang);
      expect(t.native()).toMatchObject({ status: "error", error: text });
      expect(t.calls.filter((call) => /^(keystore|apk|aab|sign)/.test(call))).toEqual([]);
    }
  });

  it("removes a bundle that could not be signed and says so", async () => {
    const t = setup({ signFails: new SigningError("jarsigner-failed") });
    await t.store.getState().packageAndroidAab!("en");
    expect(t.native()).toMatchObject({
      status: "error",
      aab: null,
      error: "The Play Store file (.aab) was produced but I couldn't sign it with the upload key. Try again; if it persists, install the latest Android Studio (it brings the Java tools).",
    });
    expect(t.files.has(aab)).toBe(false);
  });

  // The signing steps' sandbox could not be made: no Java tool ran, so no Java tool is blamed; the
  // native runner's words are kept for the details.
  const sandboxSaid = "the sandbox could not be made: bwrap: loopback: Failed RTM_NEWADDR: No child processes";
  it.each([
    ["the upload key", "en", { keystoreFails: new Error(sandboxSaid) }, "I couldn't prepare the upload key: the protected space (sandbox) its steps run in couldn't be set up, so nothing ran and nothing was lost. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details.", ["keystore"]],
    ["the upload key", "tr", { keystoreFails: new Error(sandboxSaid) }, "Yükleme anahtarını hazırlayamadım: adımlarının çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle.", ["keystore"]],
    ["the signing", "en", { signFails: new Error(sandboxSaid) }, "I couldn't sign the Play Store file (.aab): the protected space (sandbox) the signing runs in couldn't be set up, so nothing ran and your upload key is unchanged. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details.", ["keystore", "aab", "sign"]],
    ["the signing", "tr", { signFails: new Error(sandboxSaid) }, "Play Store dosyasını (.aab) imzalayamadım: imzalamanın çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden hiçbir şey çalışmadı ve yükleme anahtarın değişmedi. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle.", ["keystore", "aab", "sign"]],
  ] as const)("tells a sandbox that could not be made for %s as that (%s)", async (_step, lang, scenario, text, steps) => {
    const t = setup(scenario);
    await t.store.getState().packageAndroidAab!(lang);
    expect(t.native()).toMatchObject({ status: "error", aab: null, error: text });
    expect(t.store.getState().nativeErrorDetail).toBe(sandboxSaid);
    expect(t.calls.filter((call) => /^(keystore|aab|sign)/.test(call)).map((call) => call.split(" ")[0])).toEqual(steps);
    expect(t.files.has(aab)).toBe(false);
  });

  it("keeps no details for a signing that failed otherwise", async () => {
    const t = setup({ keystoreFails: new SigningError("keytool-failed") });
    await t.store.getState().packageAndroidAab!("en");
    expect(t.native().error).toBe("I couldn't prepare the upload key. It needs Java's keytool: install the latest Android Studio (it brings Java and its tools) and try again.");
    expect(t.store.getState().nativeErrorDetail).toBe(null);
  });

  it.each([
    ["unsigned", "unsigned", "The Play Store file (.aab) was produced but its signature couldn't be verified — Play would reject it as-is. Try again; if it persists, check your Android Studio (Java tools) install."],
    ["not a bundle", "unknown", "The Play Store file (.aab) was produced but I couldn't check its signature: Java's jarsigner tool wasn't found, or the file isn't a valid bundle. Install the latest Android Studio (it brings an up-to-date Java and its tools) and try again."],
    ["no jarsigner", null, "The Play Store file (.aab) was produced but I couldn't check its signature: Java's jarsigner tool wasn't found, or the file isn't a valid bundle. Install the latest Android Studio (it brings an up-to-date Java and its tools) and try again."],
  ] as const)("refuses a bundle that is %s and removes it", async (_name, signature, text) => {
    const t = setup({ signature });
    await t.store.getState().packageAndroidAab!("en");
    expect(t.native()).toMatchObject({ status: "error", aab: null, error: text });
    expect(t.files.has(aab)).toBe(false);
    expect(t.opened).toEqual([]);
  });

  it.each([
    ["no-java", null, "Building an Android package needs Java on your computer, but it isn't installed. Easiest path: install Android Studio — it brings both Java and the Android tools you need. Then try again."],
    ["old-java", 8, "The Java version on your computer (8) is too old for an Android package; 17 or newer is required. Install the latest Android Studio (it brings an up-to-date Java) and try again."],
    ["no-sdk", 17, "I couldn't find the Android SDK on your computer. Install Android Studio and open it once — it downloads the SDK components. If you're sure the SDK is installed, you can choose “Try anyway”."],
  ] as const)("stops at %s with its message", async (issue, javaMajor, text) => {
    const t = setup({ prereqs: { issue, javaMajor } });
    await t.store.getState().packageAndroid!("en");
    expect(t.native()).toMatchObject({ status: "error", error: text, issue, sdkBlocked: issue === "no-sdk" });
    expect(t.calls.some((call) => call.startsWith("apk"))).toBe(false);
  });

  it("goes on without an SDK when asked to try anyway, and speaks Turkish when asked", async () => {
    const t = setup({ prereqs: { issue: "no-sdk", javaMajor: 17 } });
    await t.store.getState().packageAndroid!("tr", true);
    expect(t.native().status).toBe("ready");
    const java = setup({ prereqs: { issue: "old-java", javaMajor: 11 } });
    await java.store.getState().packageAndroid!("tr");
    expect(java.native().error).toBe("Bilgisayarındaki Java sürümü (11) Android paketi için çok eski; 17 veya daha yenisi gerekiyor. En güncel Android Studio'yu kur (güncel bir Java getirir) ve tekrar dene.");
  });

  it("reports a missing artifact with the run's own text or the install hint", async () => {
    const t = setup({ produces: false });
    await t.store.getState().packageAndroid!("en");
    expect(t.native().error).toBe("I couldn't finish the Android package. This usually means Android Studio (SDK components) isn't installed or your Java is too old; install the latest Android Studio and try again.");
    const turns = setup({ run: async () => ({ ok: false, text: "", raw: "", durationMs: 1, error: "claude-max-turns" }) });
    await turns.store.getState().packageAndroid!("en");
    expect(turns.native().status).toBe("error");
    expect(turns.native().error).not.toBe("claude-max-turns");
  });

  it("fails when the previous artifact cannot be removed", async () => {
    const t = setup({ removeFails: true });
    await t.store.getState().packageAndroid!("en");
    expect(t.native()).toMatchObject({ status: "error", error: "I couldn't build the Android package. You can try again." });
  });

  it("does not start while a publish uploads, before the build is done, or twice", async () => {
    const t = setup();
    t.store.setState({ deployStatus: "uploading" });
    await t.store.getState().packageAndroid!("en");
    t.store.setState({ deployStatus: "idle", status: "building" });
    await t.store.getState().packageAndroid!("en");
    expect(t.calls).toEqual([]);
  });

  it("a cancel kills the agent, goes idle, and the run's late end changes nothing", async () => {
    let finish!: () => void;
    const t = setup({
      run: (input) =>
        new Promise((resolve) => {
          input.onPid(777);
          finish = () => resolve({ ok: true, text: "Done.", raw: "", durationMs: 1 });
        }),
    });
    const running = t.store.getState().packageAndroid!("en");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(t.store.getState().buildPid).toBe(777);
    t.store.getState().cancelPackaging!();
    expect(t.killed).toEqual([777]);
    t.files.add(apk);
    finish();
    await running;
    expect(t.native()).toEqual({ status: "idle", artifact: null, apk: null, aab: null, error: null, sdkBlocked: false, issue: null });
    expect(t.opened).toEqual([]);
  });
});
