import { describe, expect, it, vi } from "vitest";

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
  waiting?: string[];
  prepareFails?: Error;
  // What keytool tells of each waiting key, by name; a name missing reads as not opened.
  listings?: Record<string, string>;
  useFails?: Error;
  listFails?: Error;
  signFails?: Error;
  keystoreFails?: Error;
  run?: (input: AndroidRunInput) => Promise<AgentRunResult>;
}

function setup(scenario: Scenario = {}) {
  const files = new Set<string>();
  const calls: string[] = [];
  const opened: string[] = [];
  const killed: number[] = [];
  const waiting = [...(scenario.waiting ?? [])];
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
    prepareSigningFolder: async (dir) => {
      calls.push(`folder ${dir}`);
      if (scenario.prepareFails) throw scenario.prepareFails;
      return { setAside: scenario.setAside ?? [], waiting: waiting.slice() };
    },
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
    keys: {
      waiting: async () => {
        if (scenario.listFails) throw scenario.listFails;
        return waiting.slice();
      },
      readWaiting: async (_dir, name) => (scenario.listings?.[name] === undefined ? "" : JSON.stringify({ storePassword: `pass-${name}`, keyPassword: `pass-${name}`, keyAlias: "upload" })),
      keytoolWaiting: async (_dir, name, _args, stdin) => {
        calls.push(`keytool ${name} ${stdin.trim()}`);
        const listing = scenario.listings?.[name];
        return listing === undefined ? { code: 1, output: "keytool error" } : { code: 0, output: listing };
      },
      use: async (_dir, name) => {
        calls.push(`use ${name}`);
        if (scenario.useFails) throw scenario.useFails;
        waiting.splice(waiting.indexOf(name), 1);
      },
      keepAside: async (_dir, name) => {
        calls.push(`keep ${name}`);
        waiting.splice(waiting.indexOf(name), 1);
      },
    },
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
    ["en", ["nirab-signing-set-aside"], "Something I didn't make, holding no usable key, stood where the upload key is kept (nirab-signing) in the product folder — most likely a folder, link or file left by the product's own code or brought in with a copied repository. I won't sign with it: I moved it aside as “nirab-signing-set-aside” and made an empty folder only you can open in its place. Then try again."],
    ["tr", ["nirab-signing-set-aside", "nirab-signing-set-aside-2"], "Ürün klasöründe yükleme anahtarının yerinde (nirab-signing) benim yapmadığım ve kullanılabilir bir anahtar tutmayan bir şey vardı — büyük olasılıkla ürünün kendi kodunun bıraktığı ya da kopyalanan bir depoyla gelen bir klasör, bağlantı ya da dosya. Onunla imzalamam: “nirab-signing-set-aside”, “nirab-signing-set-aside-2” adıyla kenara aldım ve yerine boş, yalnızca senin açabildiğin bir klasör yaptım. Tekrar dene."],
  ] as const)("stops when something was moved aside from the signing folder's place (%s)", async (lang, setAside, text) => {
    for (const start of ["packageAndroid", "packageAndroidAab"] as const) {
      const t = setup({ setAside: [...setAside] });
      await t.store.getState()[start]!(lang);
      expect(t.native()).toMatchObject({ status: "error", error: text });
      expect(t.calls.filter((call) => /^(keystore|apk|aab|sign)/.test(call))).toEqual([]);
    }
  });

  // A folder moved aside that holds a key waits for the founder: the Play Store package makes no
  // key and runs no build until then, and the choice is read for the Grow tab; the test package
  // needs no key and goes on.
  const listing = [
    "Alias name: upload",
    "Entry type: PrivateKeyEntry",
    "Owner: CN=Kafe, O=Nirab, C=TR",
    "Valid from: Fri Dec 18 03:36:01 UTC 2026 until: Sun Mar 28 03:36:01 UTC 2027",
    "\t SHA256: 2C:64:E7:D8:C7:E9:11:8D:B1:5A:49:75:B3:44:F6:01:F2:2A:CE:54:2F:43:E8:33:73:18:82:0B:81:F6:4C:4A",
  ].join("\n");
  const fingerprint = "2C:64:E7:D8:C7:E9:11:8D:B1:5A:49:75:B3:44:F6:01:F2:2A:CE:54:2F:43:E8:33:73:18:82:0B:81:F6:4C:4A";
  it.each([
    ["en", "Before the Play Store package, decide about the upload key: I showed the key I set aside above — you can use it or have a new one made. Then try again."],
    ["tr", "Play Store paketinden önce yükleme anahtarı için karar ver: kenara aldığım anahtarı yukarıda gösterdim — onu kullanabilir ya da yeni bir anahtar yaptırabilirsin. Sonra tekrar dene."],
  ] as const)("makes no key while one set aside waits for the founder (%s)", async (lang, text) => {
    const t = setup({ waiting: ["nirab-signing-set-aside"], listings: { "nirab-signing-set-aside": listing } });
    await t.store.getState().packageAndroidAab!(lang);
    expect(t.native()).toMatchObject({ status: "error", error: text });
    expect(t.calls.filter((call) => /^(keystore|apk|aab|sign)/.test(call))).toEqual([]);
    await vi.waitFor(() => expect(t.store.getState().signingKeys).toHaveLength(1));
    expect(t.store.getState().signingKeys).toEqual([
      { name: "nirab-signing-set-aside", read: "read", owner: "CN=Kafe, O=Nirab, C=TR", madeAt: Date.UTC(2026, 11, 18, 3, 36, 1), fingerprint, detail: null },
    ]);
    expect(t.calls).toContain("keytool nirab-signing-set-aside pass-nirab-signing-set-aside");

    const apk = setup({ waiting: ["nirab-signing-set-aside"] });
    await apk.store.getState().packageAndroid!(lang);
    expect(apk.native().status).toBe("ready");
  });

  it("uses a waiting key only as the founder saw it, and keeps one aside for a new key", async () => {
    const t = setup({ waiting: ["nirab-signing-set-aside", "nirab-signing-set-aside-2"], listings: { "nirab-signing-set-aside": listing } });
    await t.store.getState().packageAndroidAab!("en");
    await vi.waitFor(() => expect(t.store.getState().signingKeys).toHaveLength(2));
    expect(t.store.getState().signingKeys.map((key) => key.read)).toEqual(["read", "unopened"]);
    // A key keytool could not open cannot be used.
    await t.store.getState().chooseSigningKey!("en", "nirab-signing-set-aside-2", "use");
    expect(t.calls.filter((call) => call.startsWith("use"))).toEqual([]);

    await t.store.getState().chooseSigningKey!("en", "nirab-signing-set-aside", "use");
    expect(t.calls.filter((call) => /^(use|keep)/.test(call))).toEqual(["use nirab-signing-set-aside"]);
    expect(t.store.getState()).toMatchObject({ signingKeyAnswer: { name: "nirab-signing-set-aside", choice: "use" }, signingKeyError: null, nativeStatus: "idle", nativeError: null });
    expect(t.store.getState().signingKeys.map((key) => key.name)).toEqual(["nirab-signing-set-aside-2"]);

    await t.store.getState().chooseSigningKey!("en", "nirab-signing-set-aside-2", "new");
    expect(t.calls.filter((call) => /^(use|keep)/.test(call))).toEqual(["use nirab-signing-set-aside", "keep nirab-signing-set-aside-2"]);
    expect(t.store.getState()).toMatchObject({ signingKeys: [], signingKeyAnswer: { name: "nirab-signing-set-aside-2", choice: "new" } });
  });

  it.each([
    ["a key changed since it was shown", "en", "changed", "This key changed, or no longer opens, since you looked at it, so I didn't use it. Check what's shown again.", []],
    ["a key changed since it was shown", "tr", "changed", "Bu anahtar, sen baktıktan sonra değişmiş ya da artık açılmıyor, bu yüzden kullanmadım. Gösterilen bilgileri yeniden kontrol et.", []],
    ["a refusal of the native side", "en", "refused", "I couldn't carry out the choice about the key; nothing was deleted. Try again; if it keeps happening, contact Support and include the details.", ["use nirab-signing-set-aside"]],
    ["a refusal of the native side", "tr", "refused", "Anahtar kararını uygulayamadım; hiçbir şey silinmedi. Tekrar dene; sürerse Destek’e yaz ve ayrıntıları ekle.", ["use nirab-signing-set-aside"]],
  ] as const)("tells %s and uses nothing (%s)", async (_what, lang, kind, text, uses) => {
    const t = setup({ waiting: ["nirab-signing-set-aside"], listings: { "nirab-signing-set-aside": listing }, ...(kind === "refused" ? { useFails: new Error("nirab-signing-set-aside is a link, not a folder") } : {}) });
    await t.store.getState().loadSigningKeys!(lang);
    if (kind === "changed") t.store.setState({ signingKeys: t.store.getState().signingKeys.map((key) => ({ ...key, fingerprint: fingerprint.replace("2C", "2D") })) });
    await t.store.getState().chooseSigningKey!(lang, "nirab-signing-set-aside", "use");
    expect(t.store.getState().signingKeyError).toBe(text);
    expect(t.store.getState().signingKeyAnswer).toBe(null);
    expect(t.calls.filter((call) => call.startsWith("use"))).toEqual(uses);
  });

  // The look the Grow tab takes as it shows is nobody's request: its failure is no founder's error.
  it("keeps quiet about a look at the waiting keys that failed", async () => {
    const t = setup({ listFails: new Error("Güvenlik: /home/u/NirabProjects/shop bir ürün klasörü değil.") });
    await t.store.getState().loadSigningKeys!("en");
    expect(t.store.getState()).toMatchObject({ signingKeys: [], signingKeysBusy: false, signingKeyError: null });
  });

  // The data folder cannot be written: which key is the product's cannot be kept, so the
  // packaging says it needs the storage folder, with the native words behind the details.
  it.each([
    ["en", "The Android package keeps which upload key belongs to this product in Nirab's storage folder, but that folder can't be written right now (it may be read-only or full; see the details). Make it writable again and try again. The product's other work isn't affected."],
    ["tr", "Android paketi, bu ürünün yükleme anahtarının hangisi olduğunu Nirab'ın depolama klasöründe tutar, ama o klasöre şu an yazılamıyor (salt okunur ya da dolu olabilir; ayrıntılara bak). Klasörü yeniden yazılabilir yap ve tekrar dene. Ürünün diğer işleri bundan etkilenmez."],
  ] as const)("says that it needs the storage folder where the signing record cannot be kept (%s)", async (lang, text) => {
    const said = "the signing record cannot be kept: /home/u/.local/share/app.nirab.nirab/signing-folders: Read-only file system (os error 30)";
    for (const start of ["packageAndroid", "packageAndroidAab"] as const) {
      const t = setup({ prepareFails: new Error(said) });
      await t.store.getState()[start]!(lang);
      expect(t.native()).toMatchObject({ status: "error", error: text });
      expect(t.store.getState().nativeErrorDetail).toBe(said);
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
