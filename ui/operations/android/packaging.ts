// The build store's Android packaging: `packageAndroid` (a debug APK to try on a phone),
// `packageAndroidAab` (the signed bundle for Google Play) and `cancelPackaging`. One routine does
// both: guard, clear the previous artifact, check Java and the SDK, fix the application id, make
// the signing folder and (bundle only) the upload key, let the agent build unsigned, then believe
// only the file on disk — and for the bundle sign it with the application's own key and accept
// only a signature that jarsigner verified. Every awaited step is followed by a check of
// the packaging generation, so a cancel or a newer run drops the late result.

import type { BuildStoreHook, Lang } from "../../pipeline/buildStore";
import type { SigningKeyChoice } from "../../pipeline/buildState";
import { errorTextOr, pickText, sandboxStartPattern, type LocalisedText } from "../../agent/errors";
import type { AgentEventCallback, AgentRunResult } from "../../agent/runner";
import { runAndroidAab, runAndroidApk, type AndroidRunInput } from "../../prompts/androidPrompts";
import { openFolder } from "../../shell/kit/openers";
import { exists, lstat, remove } from "../../shell/services";
import { killProcess } from "../../agent/process";
import { resolveAppId } from "./appId";
import { checkAndroidPrereqs, minJavaMajor, verifyAabSignature, type PrereqIssue, type SignatureAnswer } from "./prereqs";
import {
  ensureUploadKeystore,
  inspectWaitingKey,
  signBundle,
  signingDeps,
  SigningError,
  useWaitingKey,
  waitingKeyDeps,
  type PreparedFolder,
  type WaitingKeyDeps,
} from "./signing";

export const apkOutputDir = "android/app/build/outputs/apk/debug";
export const aabOutputDir = "android/app/build/outputs/bundle/release";
export const apkFileName = "app-debug.apk";
export const aabFileName = "app-release.aab";

export const packagingTexts = {
  failed: {
    tr: "Android paketini oluşturamadım. Tekrar deneyebilirsin.",
    en: "I couldn't build the Android package. You can try again.",
  },
  noJava: {
    tr: "Android paketi için bilgisayarında Java gerekiyor ama kurulu değil. En kolay yol: Android Studio'yu kur — hem Java'yı hem de gereken Android araçlarını getirir. Sonra tekrar dene.",
    en: "Building an Android package needs Java on your computer, but it isn't installed. Easiest path: install Android Studio — it brings both Java and the Android tools you need. Then try again.",
  },
  noSdk: {
    tr: "Bilgisayarında Android SDK'yı bulamadım. Android Studio'yu kur ve bir kez aç — SDK bileşenlerini o indirir. SDK'nın kurulu olduğundan eminsen “Yine de dene”yi seçebilirsin.",
    en: "I couldn't find the Android SDK on your computer. Install Android Studio and open it once — it downloads the SDK components. If you're sure the SDK is installed, you can choose “Try anyway”.",
  },
  unsigned: {
    tr: "Play Store dosyası (.aab) üretildi ama imzası doğrulanamadı — Play onu bu hâliyle reddeder. Tekrar dene; sürerse Android Studio (Java araçları) kurulumunu kontrol et.",
    en: "The Play Store file (.aab) was produced but its signature couldn't be verified — Play would reject it as-is. Try again; if it persists, check your Android Studio (Java tools) install.",
  },
  // No jarsigner anywhere, or a file jarsigner cannot read as a bundle: never a ready bundle.
  unverifiable: {
    tr: "Play Store dosyası (.aab) üretildi ama imzasını kontrol edemedim: Java'nın jarsigner aracı bulunamadı ya da dosya geçerli bir paket değil. En güncel Android Studio'yu kur (güncel bir Java ve araçlarını getirir) ve tekrar dene.",
    en: "The Play Store file (.aab) was produced but I couldn't check its signature: Java's jarsigner tool wasn't found, or the file isn't a valid bundle. Install the latest Android Studio (it brings an up-to-date Java and its tools) and try again.",
  },
  signingFailed: {
    tr: "Yükleme anahtarını hazırlayamadım. Java'nın keytool aracı gerekiyor: en güncel Android Studio'yu kur (Java ve araçlarını getirir) ve tekrar dene.",
    en: "I couldn't prepare the upload key. It needs Java's keytool: install the latest Android Studio (it brings Java and its tools) and try again.",
  },
  // The signing steps' sandbox could not be made: no Java tool ran, nothing of the key changed.
  signingSandbox: {
    tr: "Yükleme anahtarını hazırlayamadım: adımlarının çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle.",
    en: "I couldn't prepare the upload key: the protected space (sandbox) its steps run in couldn't be set up, so nothing ran and nothing was lost. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details.",
  },
  signSandbox: {
    tr: "Play Store dosyasını (.aab) imzalayamadım: imzalamanın çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden hiçbir şey çalışmadı ve yükleme anahtarın değişmedi. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle.",
    en: "I couldn't sign the Play Store file (.aab): the protected space (sandbox) the signing runs in couldn't be set up, so nothing ran and your upload key is unchanged. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details.",
  },
  // A key moved aside waits for the founder's word: no key is made, nothing is signed until then.
  keyWaiting: {
    tr: "Play Store paketinden önce yükleme anahtarı için karar ver: kenara aldığım anahtarı yukarıda gösterdim — onu kullanabilir ya da yeni bir anahtar yaptırabilirsin. Sonra tekrar dene.",
    en: "Before the Play Store package, decide about the upload key: I showed the key I set aside above — you can use it or have a new one made. Then try again.",
  },
  // The application's data folder cannot be written, so which signing folder is this product's
  // cannot be kept: the packaging does not start (every other run goes on).
  signingStorage: {
    tr: "Android paketi, bu ürünün yükleme anahtarının hangisi olduğunu Nirab'ın depolama klasöründe tutar, ama o klasöre şu an yazılamıyor (salt okunur ya da dolu olabilir; ayrıntılara bak). Klasörü yeniden yazılabilir yap ve tekrar dene. Ürünün diğer işleri bundan etkilenmez.",
    en: "The Android package keeps which upload key belongs to this product in Nirab's storage folder, but that folder can't be written right now (it may be read-only or full; see the details). Make it writable again and try again. The product's other work isn't affected.",
  },
  // "Use this key" found the key changed, or no longer opening, since the founder saw it.
  keyChanged: {
    tr: "Bu anahtar, sen baktıktan sonra değişmiş ya da artık açılmıyor, bu yüzden kullanmadım. Gösterilen bilgileri yeniden kontrol et.",
    en: "This key changed, or no longer opens, since you looked at it, so I didn't use it. Check what's shown again.",
  },
  keyChoiceFailed: {
    tr: "Anahtar kararını uygulayamadım; hiçbir şey silinmedi. Tekrar dene; sürerse Destek’e yaz ve ayrıntıları ekle.",
    en: "I couldn't carry out the choice about the key; nothing was deleted. Try again; if it keeps happening, contact Support and include the details.",
  },
  keystoreUnreadable: {
    tr: "Bu ürünün yükleme anahtarı var ama şifre dosyası (nirab-signing/keystore.json) okunamıyor. Anahtarı değiştirmek Play güncellemelerini engeller; dosyayı yedeğinden geri koy ve tekrar dene.",
    en: "This product has an upload key, but its password file (nirab-signing/keystore.json) can't be read. Replacing the key would block Play updates; put the file back from your backup and try again.",
  },
  // Not sign-able: jarsigner failed on the bundle the build left.
  signFailed: {
    tr: "Play Store dosyası (.aab) üretildi ama yükleme anahtarıyla imzalayamadım. Tekrar dene; sürerse en güncel Android Studio'yu kur (Java araçlarını getirir).",
    en: "The Play Store file (.aab) was produced but I couldn't sign it with the upload key. Try again; if it persists, install the latest Android Studio (it brings the Java tools).",
  },
  missingArtifact: {
    tr: "Android paketini tamamlayamadım. Bu genelde Android Studio'nun (SDK bileşenleri) kurulu olmadığı ya da Java'nın eski olduğu anlamına gelir; en güncel Android Studio'yu kur ve tekrar dene.",
    en: "I couldn't finish the Android package. This usually means Android Studio (SDK components) isn't installed or your Java is too old; install the latest Android Studio and try again.",
  },
} satisfies Record<string, LocalisedText>;

export function oldJavaText(lang: Lang, major: number | null): string {
  const found = major ?? "?";
  return lang === "tr"
    ? `Bilgisayarındaki Java sürümü (${found}) Android paketi için çok eski; ${minJavaMajor} veya daha yenisi gerekiyor. En güncel Android Studio'yu kur (güncel bir Java getirir) ve tekrar dene.`
    : `The Java version on your computer (${found}) is too old for an Android package; ${minJavaMajor} or newer is required. Install the latest Android Studio (it brings an up-to-date Java) and try again.`;
}

export function prereqText(lang: Lang, issue: PrereqIssue, javaMajor: number | null): string {
  if (issue === "old-java") return oldJavaText(lang, javaMajor);
  return pickText(issue === "no-java" ? packagingTexts.noJava : packagingTexts.noSdk, lang);
}

// Something the application did not make and that holds no usable key stood where the upload key
// is kept (a link, a file, a folder without a key or with links in it): it was moved aside, never
// used, and the founder is told where it went. A folder with a key waits for the founder instead.
export function setAsideText(lang: Lang, names: readonly string[]): string {
  const list = names.map((name) => `“${name}”`).join(", ");
  return lang === "tr"
    ? `Ürün klasöründe yükleme anahtarının yerinde (nirab-signing) benim yapmadığım ve kullanılabilir bir anahtar tutmayan bir şey vardı — büyük olasılıkla ürünün kendi kodunun bıraktığı ya da kopyalanan bir depoyla gelen bir klasör, bağlantı ya da dosya. Onunla imzalamam: ${list} adıyla kenara aldım ve yerine boş, yalnızca senin açabildiğin bir klasör yaptım. Tekrar dene.`
    : `Something I didn't make, holding no usable key, stood where the upload key is kept (nirab-signing) in the product folder — most likely a folder, link or file left by the product's own code or brought in with a copied repository. I won't sign with it: I moved it aside as ${list} and made an empty folder only you can open in its place. Then try again.`;
}

// The native side's words where the application's data folder cannot be written.
export const signingStoragePattern = /^the signing record cannot be kept: /;

export function signatureFailureText(lang: Lang, answer: SignatureAnswer | null): string {
  return pickText(answer === "unsigned" ? packagingTexts.unsigned : packagingTexts.unverifiable, lang);
}

const messageOf = (failure: unknown): string => (failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "");

// The native side's words behind the details: where the signing steps' sandbox could not be made,
// or where the data folder cannot be written.
function sandboxFailureOf(failure: unknown): string | null {
  const said = messageOf(failure);
  return sandboxStartPattern.test(said) || signingStoragePattern.test(said) ? said : null;
}

function signingFailureText(lang: Lang, failure: unknown, otherwise: LocalisedText, sandbox: LocalisedText): string {
  if (failure instanceof SigningError && failure.code === "signing-set-aside") return setAsideText(lang, failure.setAside);
  if (failure instanceof SigningError && failure.code === "signing-key-waiting") return pickText(packagingTexts.keyWaiting, lang);
  if (signingStoragePattern.test(messageOf(failure))) return pickText(packagingTexts.signingStorage, lang);
  if (failure instanceof SigningError && failure.code === "keystore-unreadable") return pickText(packagingTexts.keystoreUnreadable, lang);
  if (sandboxFailureOf(failure) !== null) return pickText(sandbox, lang);
  return pickText(otherwise, lang);
}

export interface PackagingDeps {
  exists(path: string): Promise<boolean>;
  // Resolves when the file is gone, also when it was never there.
  removeArtifact(path: string): Promise<void>;
  checkAndroidPrereqs: typeof checkAndroidPrereqs;
  resolveAppId(projectDir: string, idea: string): Promise<string>;
  // Makes the product's signing folder before any run of this packaging; answers what was moved
  // aside from its place.
  prepareSigningFolder(projectDir: string): Promise<PreparedFolder>;
  ensureUploadKeystore(projectDir: string, appName: string): Promise<void>;
  // Signs the bundle at `bundlePath` (relative to the product) with the upload key, in place.
  signBundle(projectDir: string, bundlePath: string): Promise<void>;
  verifyAabSignature(projectDir: string, bundlePath: string): Promise<SignatureAnswer | null>;
  runApk(input: AndroidRunInput): Promise<AgentRunResult>;
  runAab(input: AndroidRunInput): Promise<AgentRunResult>;
  openFolder(path: string): Promise<void>;
  killProcess(pid: number): Promise<void>;
  keys: WaitingKeyDeps;
}

// A link left at the artifact's name is not there for `exists`, yet it goes too.
export async function removeIfPresent(path: string): Promise<void> {
  if (!(await lstat(path).then(() => true, () => false))) return;
  await remove(path);
}

export const packagingDeps: PackagingDeps = {
  exists,
  removeArtifact: removeIfPresent,
  checkAndroidPrereqs: () => checkAndroidPrereqs(),
  resolveAppId: (projectDir, idea) => resolveAppId(projectDir, idea),
  prepareSigningFolder: (projectDir) => signingDeps.prepareFolder(projectDir),
  ensureUploadKeystore: (projectDir, appName) => ensureUploadKeystore(projectDir, appName),
  signBundle: (projectDir, bundlePath) => signBundle(projectDir, bundlePath),
  verifyAabSignature: (projectDir, bundlePath) => verifyAabSignature(projectDir, bundlePath),
  runApk: runAndroidApk,
  runAab: runAndroidAab,
  openFolder,
  killProcess,
  keys: waitingKeyDeps,
};

// The key's owner name: the spec's title, else the idea.
export function appNameOf(spec: string | null, idea: string): string {
  const title = spec ? /^#[ \t]+(.+)$/m.exec(spec)?.[1]?.trim() : undefined;
  return title || idea.trim() || "App";
}

type Artifact = "apk" | "aab";

const nativeCleared = {
  nativeError: null,
  nativeErrorDetail: null,
  nativeApkPath: null,
  nativeAabPath: null,
  nativeSdkBlocked: false,
  nativePrereqIssue: null,
  buildPid: null,
} as const;

export function installPackagingActions(store: BuildStoreHook, deps: PackagingDeps = packagingDeps): void {
  const packageNative = async (lang: Lang, artifact: Artifact, force: boolean): Promise<void> => {
    const start = store.getState();
    const folder = start.projectDir?.replace(/\/+$/, "") ?? null;
    if (!folder || start.status !== "done" || start.nativeStatus === "packaging") return;
    if (start.deployStatus === "building" || start.deployStatus === "uploading") return;

    const outputDir = artifact === "apk" ? apkOutputDir : aabOutputDir;
    const relative = `${outputDir}/${artifact === "apk" ? apkFileName : aabFileName}`;
    const absolute = `${folder}/${relative}`;
    store.setState({ nativeStatus: "packaging", nativeArtifact: artifact, ...nativeCleared });
    const generation = ++store.counters.packagingGeneration;
    const current = () => store.counters.packagingGeneration === generation && store.getState().nativeStatus === "packaging";
    const fail = (text: string, extra: Partial<{ nativeSdkBlocked: boolean; nativePrereqIssue: PrereqIssue; nativeErrorDetail: string | null }> = {}) => {
      if (current()) store.setState({ nativeStatus: "error", nativeError: text, buildPid: null, ...extra });
    };

    try {
      try {
        await deps.removeArtifact(absolute);
      } catch (failure) {
        console.warn("[nirab] previous Android artifact not removed", failure);
        return fail(pickText(packagingTexts.failed, lang));
      }
      if (!current()) return;

      try {
        const { issue, javaMajor } = await deps.checkAndroidPrereqs();
        if (!current()) return;
        if (issue && !(issue === "no-sdk" && force)) {
          return fail(prereqText(lang, issue, javaMajor), { nativeSdkBlocked: issue === "no-sdk", nativePrereqIssue: issue });
        }
      } catch (failure) {
        console.warn("[nirab] Android prerequisite check failed; packaging goes on", failure);
      }

      const appId = await deps.resolveAppId(folder, store.getState().idea);
      if (!current()) return;
      let prepared: PreparedFolder;
      try {
        prepared = await deps.prepareSigningFolder(folder);
      } catch (failure) {
        console.warn("[nirab] signing folder not prepared", failure);
        if (!signingStoragePattern.test(messageOf(failure))) throw failure;
        return fail(pickText(packagingTexts.signingStorage, lang), { nativeErrorDetail: messageOf(failure) });
      }
      if (!current()) return;
      if (prepared.setAside.length > 0) return fail(setAsideText(lang, prepared.setAside));
      if (prepared.waiting.length > 0) {
        void loadSigningKeys(lang);
        // The test package needs no key: it goes on while the founder decides.
        if (artifact === "aab") return fail(pickText(packagingTexts.keyWaiting, lang));
      }
      if (artifact === "aab") {
        try {
          await deps.ensureUploadKeystore(folder, appNameOf(store.getState().spec, store.getState().idea));
        } catch (failure) {
          console.warn("[nirab] upload key not prepared", failure);
          return fail(signingFailureText(lang, failure, packagingTexts.signingFailed, packagingTexts.signingSandbox), { nativeErrorDetail: sandboxFailureOf(failure) });
        }
        if (!current()) return;
      }

      const onLine: AgentEventCallback = (activity, line, stream, event) => {
        if (current()) store.getState().onAgentLine(activity, line, stream, event);
      };
      const onPid = (pid: number) => {
        if (current()) store.setState({ buildPid: pid });
      };
      const run = artifact === "apk" ? deps.runApk : deps.runAab;
      const result = await run({ projectDir: folder, lang, appId, onLine, onPid });
      if (!current()) return;

      if (!(await deps.exists(absolute))) {
        if (!current()) return;
        console.warn("[nirab] Android artifact missing after the run", relative, result.error);
        return fail(errorTextOr(result.ok ? "" : result.error, lang, packagingTexts.missingArtifact));
      }
      if (artifact === "aab") {
        try {
          await deps.signBundle(folder, relative);
        } catch (failure) {
          console.warn("[nirab] bundle not signed", failure);
          await deps.removeArtifact(absolute).catch(() => {});
          return fail(signingFailureText(lang, failure, packagingTexts.signFailed, packagingTexts.signSandbox), { nativeErrorDetail: sandboxFailureOf(failure) });
        }
        if (!current()) return;
        const signature = await deps.verifyAabSignature(folder, relative);
        if (!current()) return;
        if (signature !== "verified") {
          console.warn("[nirab] bundle signature not verified", signature);
          await deps.removeArtifact(absolute).catch(() => {});
          return fail(signatureFailureText(lang, signature));
        }
      }
      if (!current()) return;
      store.setState({
        nativeStatus: "ready",
        buildPid: null,
        ...(artifact === "apk" ? { nativeApkPath: absolute } : { nativeAabPath: absolute }),
      });
      void deps.openFolder(`${folder}/${outputDir}`).catch(() => {});
    } catch (failure) {
      console.warn("[nirab] Android packaging failed", failure);
      fail(errorTextOr(failure, lang, packagingTexts.failed));
    }
  };

  // The keys that wait, read by keytool, for the product in hand; a late answer for another
  // product is dropped.
  const readKeys = async (folder: string, names: readonly string[]): Promise<SigningKeyChoice[]> => {
    const choices: SigningKeyChoice[] = [];
    for (const name of names) {
      try {
        const facts = await inspectWaitingKey(folder, name, deps.keys);
        choices.push({ name, read: facts.opened ? "read" : "unopened", owner: facts.owner, madeAt: facts.madeAt, fingerprint: facts.fingerprint, detail: null });
      } catch (failure) {
        console.warn("[nirab] waiting key not read", failure);
        const detail = sandboxFailureOf(failure);
        choices.push({ name, read: detail ? "sandbox" : "unopened", owner: null, madeAt: null, fingerprint: null, detail });
      }
    }
    return choices;
  };

  const loadSigningKeys = async (_lang: Lang): Promise<void> => {
    const folder = store.getState().projectDir?.replace(/\/+$/, "") ?? null;
    if (!folder) return;
    const mine = () => store.getState().projectDir?.replace(/\/+$/, "") === folder;
    store.setState({ signingKeysBusy: true });
    try {
      const names = await deps.keys.waiting(folder);
      const choices = await readKeys(folder, names);
      if (mine()) store.setState({ signingKeys: choices, signingKeysBusy: false, signingKeyError: null });
    } catch (failure) {
      // A look nobody asked for: the packaging's own preparation tells what stops it.
      console.warn("[nirab] waiting keys not listed", failure);
      if (mine()) store.setState({ signingKeysBusy: false });
    }
  };

  const chooseSigningKey = async (lang: Lang, name: string, choice: "use" | "new"): Promise<void> => {
    const state = store.getState();
    const folder = state.projectDir?.replace(/\/+$/, "") ?? null;
    const shown = state.signingKeys.find((key) => key.name === name);
    if (!folder || !shown || state.signingKeysBusy || state.nativeStatus === "packaging") return;
    if (choice === "use" && (shown.read !== "read" || !shown.fingerprint)) return;
    const mine = () => store.getState().projectDir?.replace(/\/+$/, "") === folder;
    store.setState({ signingKeysBusy: true, signingKeyError: null, signingKeyAnswer: null });
    try {
      if (choice === "use") await useWaitingKey(folder, name, shown.fingerprint!, deps.keys);
      else await deps.keys.keepAside(folder, name);
    } catch (failure) {
      console.warn("[nirab] key choice not carried out", failure);
      if (!mine()) return;
      const changed = failure instanceof SigningError;
      store.setState({ signingKeysBusy: false, signingKeyError: pickText(changed ? packagingTexts.keyChanged : packagingTexts.keyChoiceFailed, lang) });
      if (changed) void loadSigningKeys(lang);
      return;
    }
    if (!mine()) return;
    store.setState({
      signingKeys: store.getState().signingKeys.filter((key) => key.name !== name),
      signingKeysBusy: false,
      signingKeyAnswer: { name, choice },
      // The failure that asked for the choice is answered.
      ...(store.getState().nativeStatus === "error" ? { nativeStatus: "idle" as const, nativeError: null, nativeErrorDetail: null } : {}),
    });
  };

  const cancelPackaging = () => {
    const state = store.getState();
    if (state.nativeStatus !== "packaging") return;
    store.counters.packagingGeneration += 1;
    if (state.buildPid !== null) deps.killProcess(state.buildPid).catch(() => {});
    store.setState({ nativeStatus: "idle", nativeArtifact: null, ...nativeCleared });
  };

  store.setState({
    packageAndroid: (lang, force = false) => packageNative(lang, "apk", force),
    packageAndroidAab: (lang, force = false) => packageNative(lang, "aab", force),
    cancelPackaging,
    loadSigningKeys,
    chooseSigningKey,
  });
}
