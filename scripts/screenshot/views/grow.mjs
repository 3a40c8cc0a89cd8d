// The Grow tab of a finished phone product: the phone-app section with a packaged bundle and the
// store content ready, the same section stopped at a missing Android SDK with the upload guide
// open, stopped where the upload key's sandbox could not be made, with its details open, and
// stopped at a key set aside that waits for the founder's word (one keytool read, one it could
// not open).

import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, fakeAgent, shown, workspaceEnv } from "../../../tests/e2e/workspace_support.mjs";

const hooks = "const build = window.__nirabTest.build; const store = build.useBuildStore;";
const listing =
  "## App name\nKafe Sipariş\n\n## Short description\nOrder from your table, pay at the counter.\n\n## Full description\nGuests order from their table and the café sees every order on one screen.\n\n- Browse the menu with photos\n- Order in two taps\n- Get a confirmation when the order is taken";

async function withAgent() {
  const agent = fakeAgent();
  return { env: workspaceEnv(agent), cleanup: async () => agent.cleanup() };
}

async function openPhoneProduct(app, patch) {
  await acceptPolicy(app);
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  await app.run(
    `${hooks}
     const record = { id: "shot-grow", idea: "Kafe Sipariş", projectDir: args[0], createdAt: Date.now(), testStatus: "pass",
       regressionSignal: "ok", reviewVerdict: "clean", costUsd: 1.2, isPwa: true };
     if (store.getState().currentProjectId !== record.id) {
       build.useProjectsStore.getState().add(record);
       store.getState().openSaved(record);
     }`,
    path.join(base, "kafe-siparis"),
  );
  await waitFor(() => app.execute(shown("#product-tab-grow")), { what: "the Grow tab" });
  await app.run(`document.querySelector("#product-tab-grow").click();`);
  await app.run(`${hooks} store.setState(args[0]);`, patch);
  await waitFor(() => app.execute(shown("[data-phone-app]")), { what: "the phone-app section" });
}

export default [
  {
    name: "grow-tab",
    launch: withAgent,
    reveal: '[data-panel="grow"]',
    prepare: (app) =>
      openPhoneProduct(app, {
        nativeStatus: "ready",
        nativeArtifact: "aab",
        nativeAabPath: "/home/founder/NirabProjects/kafe-siparis/android/app/build/outputs/bundle/release/app-release.aab",
        listingStatus: "ready",
        listingMarkdown: listing,
        listingSaved: true,
        screenshotStatus: "ready",
        screenshotCount: 2,
        screenshotMultiScreen: true,
        iconStatus: "error",
        iconError: "not-found",
        featureStatus: "generating",
      }),
  },
  {
    name: "grow-tab-prerequisite",
    launch: withAgent,
    reveal: '[data-panel="grow"]',
    prepare: async (app, variant) => {
      const tr = variant.locale === "tr";
      await openPhoneProduct(app, {
        nativeStatus: "error",
        nativeArtifact: "apk",
        nativePrereqIssue: "no-sdk",
        nativeSdkBlocked: true,
        nativeError: tr
          ? "Bilgisayarında Android SDK'yı bulamadım. Android Studio'yu kur ve bir kez aç — SDK bileşenlerini o indirir. SDK'nın kurulu olduğundan eminsen “Yine de dene”yi seçebilirsin."
          : "I couldn't find the Android SDK on your computer. Install Android Studio and open it once — it downloads the SDK components. If you're sure the SDK is installed, you can choose “Try anyway”.",
        screenshotStatus: "error",
        screenshotError: "no-preview",
      });
      if (!(await app.execute(shown("[data-upload-guide]")))) await app.run(`document.querySelector('[data-action="upload-guide"]').click();`);
      await waitFor(() => app.execute(shown("[data-upload-guide]")), { what: "the upload guide" });
    },
  },
  {
    name: "grow-tab-signing-sandbox",
    launch: withAgent,
    reveal: '[data-panel="grow"]',
    prepare: async (app, variant) => {
      const tr = variant.locale === "tr";
      await openPhoneProduct(app, {
        nativeStatus: "error",
        nativeArtifact: "aab",
        nativeError: tr
          ? "Yükleme anahtarını hazırlayamadım: adımlarının çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle."
          : "I couldn't prepare the upload key: the protected space (sandbox) its steps run in couldn't be set up, so nothing ran and nothing was lost. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details.",
        nativeErrorDetail: "the sandbox could not be made: bwrap: loopback: Failed RTM_NEWADDR: No child processes",
      });
      if (!(await app.execute(shown("[data-native-detail]")))) await app.run(`document.querySelector('[data-action="native-details"]').click();`);
      await waitFor(() => app.execute(shown("[data-native-detail]")), { what: "the details" });
    },
  },
  {
    name: "grow-tab-key-choice",
    launch: withAgent,
    reveal: '[data-waiting-key="nirab-signing-set-aside"]',
    prepare: async (app, variant) => {
      const tr = variant.locale === "tr";
      await openPhoneProduct(app, {});
      // The section asks the native side what waits as it shows; its answer (none here) first.
      await waitFor(() => app.run(`${hooks} return !store.getState().signingKeysBusy;`), { what: "the look at the waiting keys" });
      await app.run(`${hooks} store.setState(args[0]);`, {
        nativeStatus: "error",
        nativeArtifact: "aab",
        nativeError: tr
          ? "Play Store paketinden önce yükleme anahtarı için karar ver: kenara aldığım anahtarı yukarıda gösterdim — onu kullanabilir ya da yeni bir anahtar yaptırabilirsin. Sonra tekrar dene."
          : "Before the Play Store package, decide about the upload key: I showed the key I set aside above — you can use it or have a new one made. Then try again.",
        signingKeys: [
          {
            name: "nirab-signing-set-aside",
            read: "read",
            owner: "CN=Kafe Sipariş, O=Nirab, C=TR",
            madeAt: Date.UTC(2025, 10, 3, 9, 41),
            fingerprint: "2C:64:E7:D8:C7:E9:11:8D:B1:5A:49:75:B3:44:F6:01:F2:2A:CE:54:2F:43:E8:33:73:18:82:0B:81:F6:4C:4A",
            detail: null,
          },
          { name: "nirab-signing-set-aside-2", read: "unopened", owner: null, madeAt: null, fingerprint: null, detail: null },
        ],
      });
      await waitFor(() => app.execute(shown('[data-waiting-key="nirab-signing-set-aside-2"]')), { what: "the key choice" });
    },
  },
];
