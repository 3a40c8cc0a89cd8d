// The two packaging runs: a debug APK to try on a phone, and a bundle for Google Play. The agent
// does the Capacitor set-up and the Gradle build, both unsigned and in sandboxes that see no
// signing file: the upload key is the application's own, which signs the bundle after the run
// (signing.ts), so these prompts never carry a password nor ask for a signing configuration.

import {
  runAgentStreamed,
  type AgentEventCallback,
  type AgentPidCallback,
  type AgentRunResult,
} from "../agent/runner";
import { androidBuildSandbox } from "../agent/sandbox";
import { type Lang, bullets, pick, section } from "./format";

export const apkTurns = 20;
export const aabTurns = 25;

function capacitorSetup(lang: Lang, appId: string): string[] {
  return pick(
    lang,
    [
      "`npm run build` komutunun `dist/` klasörünü ürettiğinden emin ol.",
      "`@capacitor/core`, `@capacitor/cli` ve `@capacitor/android` paketlerini npm ile kur.",
      `\`capacitor.config.ts\` dosyasını oluştur: \`appId\` tam olarak \`${appId}\` olsun (kendin türetme; var olan bir dosyanın \`appId\` değerini değiştirme), \`appName\` spec'teki ürünün insanlar için adı, \`webDir\` "dist".`,
      "`npx cap add android`, ardından `npx cap sync android` çalıştır.",
    ],
    [
      "Make sure `npm run build` produces the `dist/` folder.",
      "Install `@capacitor/core`, `@capacitor/cli` and `@capacitor/android` with npm.",
      `Create \`capacitor.config.ts\` with \`appId\` exactly \`${appId}\` (never derive one yourself; do not change the \`appId\` of an existing file), \`appName\` the product's human name from the spec, \`webDir\` "dist".`,
      "Run `npx cap add android`, then `npx cap sync android`.",
    ],
  );
}

export function androidApkBlock(lang: Lang, appId: string): string {
  const steps = pick(
    lang,
    [
      "Ön koşul: JDK 17 veya üstü ve Android SDK (`ANDROID_HOME` ya da `ANDROID_SDK_ROOT`). Eksikse dur ve bunu tek, sade bir cümleyle söyle; kod ya da log yazma, APK üretmeyi deneme.",
      ...capacitorSetup(lang, appId),
      "İmzasız debug APK'yı `android` klasöründe `./gradlew assembleDebug` ile derle (Windows'ta `gradlew.bat`); çıktı: `android/app/build/outputs/apk/debug/app-debug.apk`.",
      "`.gitignore` dosyasına `/android/app/build/`, `/android/.gradle/`, `/android/local.properties` satırlarını ekle.",
      "Yüklenebilir bir telefon dosyası çıkıp çıkmadığını ya da hangi ön koşulun eksik olduğunu tek, sade bir cümleyle söyle.",
    ],
    [
      "Prerequisite: JDK 17 or newer and the Android SDK (`ANDROID_HOME` or `ANDROID_SDK_ROOT`). If either is missing, stop and say so in one plain sentence, without code or logs and without trying to produce an APK.",
      ...capacitorSetup(lang, appId),
      "Build the unsigned debug APK with `./gradlew assembleDebug` inside `android` (`gradlew.bat` on Windows); output: `android/app/build/outputs/apk/debug/app-debug.apk`.",
      "Add `/android/app/build/`, `/android/.gradle/`, `/android/local.properties` to `.gitignore`.",
      "Answer in one plain sentence whether an installable phone file came out or which prerequisite is missing.",
    ],
  );
  return section(pick(lang, "ANDROID TEST PAKETİ", "ANDROID TEST PACKAGE"), bullets(steps.map((step, i) => `${i + 1}. ${step}`)));
}

export function androidSigningBlock(lang: Lang, appId: string): string {
  const steps = pick(
    lang,
    [
      "Ön koşul: JDK 17 veya üstü ve Android SDK. Eksikse tek, sade bir cümleyle dur.",
      `Capacitor ve Android kurulu değilse test paketindeki gibi kur (aynı \`appId\` kuralı: tam olarak \`${appId}\`); kuruluysa yalnızca \`npx cap sync android\` çalıştır.`,
      "Önce `.gitignore` dosyasına `/nirab-signing/`, `/android/key.properties`, `/android/app/build/`, `/android/.gradle/`, `/android/local.properties` satırlarını ekle; imza sırları asla commit edilmez.",
      "Paketi uygulama imzalar: yükleme anahtarı uygulamanın `nirab-signing/` klasöründe, sana görünmez. Anahtar, keystore, `android/key.properties` ya da imza yapılandırması oluşturma; imza şifresi isteme.",
      "İmzasız derle: `android/app/build.gradle` içinde release için imza yapılandırması olmasın (eski bir sürümün eklediği, `key.properties` okuyan bir `signingConfigs` bloğu varsa onu ve dosyayı yükleyen satırları kaldır).",
      "`android` klasöründe `./gradlew bundleRelease` ile derle (Windows'ta `gradlew.bat`); çıktı: `android/app/build/outputs/bundle/release/app-release.aab`. Paketi imzalama ve imzasını kontrol etme; bunları uygulama yapar.",
      "Paketin derlenip derlenmediğini ya da hangi ön koşulun eksik olduğunu tek, sade bir cümleyle söyle.",
    ],
    [
      "Prerequisite: JDK 17 or newer and the Android SDK. If either is missing, stop with one plain sentence.",
      `When Capacitor and Android are missing, set them up as for the test package (the same \`appId\` rule: exactly \`${appId}\`); when present, only run \`npx cap sync android\`.`,
      "First add to `.gitignore`: `/nirab-signing/`, `/android/key.properties`, `/android/app/build/`, `/android/.gradle/`, `/android/local.properties`; signing secrets are never committed.",
      "The application signs the bundle: the upload key lies in its `nirab-signing/` folder, which you cannot see. Never create a key, a keystore, `android/key.properties` or a signing configuration, and never ask for a signing password.",
      "Build unsigned: `android/app/build.gradle` has no signing configuration for release (when a `signingConfigs` block that reads `key.properties` is there, left by an earlier version, remove it and the lines that load the file).",
      "Build with `./gradlew bundleRelease` inside `android` (`gradlew.bat` on Windows); output: `android/app/build/outputs/bundle/release/app-release.aab`. Do not sign the bundle or check its signature; the application does both.",
      "Answer in one plain sentence whether the bundle was built or which prerequisite is missing.",
    ],
  );
  return section(pick(lang, "PLAY STORE PAKETİ (İMZALI)", "PLAY STORE PACKAGE (SIGNED)"), bullets(steps.map((step, i) => `${i + 1}. ${step}`)));
}

export function androidApkPrompt(lang: Lang, appId: string): string {
  const opening = pick(
    lang,
    "Bu klasörde çalışan bir web/PWA prototipi var. Onu Capacitor ile mağazaya yüklenebilir bir Android uygulama paketine dönüştür. Web çıktısını ve yayını bozma; bu ek bir çıktı.",
    "A working web/PWA prototype is in this folder. Turn it into a store-uploadable Android app package with Capacitor. Do not break the web output or the deploy; this is an additional output.",
  );
  return opening + androidApkBlock(lang, appId);
}

export function androidAabPrompt(lang: Lang, appId: string): string {
  const opening = pick(
    lang,
    "Bu klasördeki prototipi Google Play'e yüklenebilir, imzalı bir `.aab` paketine dönüştür. Bu ek bir çıktı; web çıktısını ve yayını bozma.",
    "Turn the prototype in this folder into a signed `.aab` bundle that can be uploaded to Google Play. This is an additional output; do not break the web output or the deploy.",
  );
  return opening + androidSigningBlock(lang, appId);
}

export interface AndroidRunInput {
  projectDir: string;
  lang: Lang;
  appId: string;
  onLine: AgentEventCallback;
  onPid: AgentPidCallback;
}

export function runAndroidApk(input: AndroidRunInput): Promise<AgentRunResult> {
  return runAgentStreamed(
    androidApkPrompt(input.lang, input.appId),
    { scope: "full", cwd: input.projectDir, maxTurns: apkTurns, sandbox: androidBuildSandbox },
    input.onLine,
    input.onPid,
  );
}

export function runAndroidAab(input: AndroidRunInput): Promise<AgentRunResult> {
  return runAgentStreamed(
    androidAabPrompt(input.lang, input.appId),
    { scope: "full", cwd: input.projectDir, maxTurns: aabTurns, sandbox: androidBuildSandbox },
    input.onLine,
    input.onPid,
  );
}
