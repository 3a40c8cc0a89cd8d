// The Grow tab in the real window, with the fake agent in place of the Gradle build it cannot run
// here: a mobile product packages a debug APK and a signed bundle (the keystore made by the
// application with the real keytool, the unsigned bundle the build left signed by the application
// with the real jarsigner where no run of the product sees the key, and checked by it), a file
// that cannot be signed is refused, a link at the key's folder is set aside and a folder a first run
// left there with a key of its own is set aside for the founder to decide, a missing Java is told
// as such; the store listing, two screenshots taken by
// the real headless Chromium from the development server (not the web-edit proxy), the icon and
// the feature graphic are written, and an icon the manifest names outside the product is not;
// a change run clears the shots and graphics again; and the founder's own key, restored, of an
// earlier version or of a renamed product, is offered back, also after a restart, and signs.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  cpSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  renameSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { repoRoot, waitFor } from "./harness.mjs";
import { acceptPolicy, applyPreferences, builtRecord, bwrapComplaint, cleanReview, fakeAgent, fakesDir, launchWorkspace, productFixtures, result, shown, signIn, switchableSandbox } from "./workspace_support.mjs";
import { openerRequests } from "../fakes/desktop.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_6a3f1c9e2d";
const androidFixtures = path.join(repoRoot, "tests/fixtures/android");
const javaTools = ["java", "keytool", "jarsigner"];
const tab = "\t";

// The width and height of a PNG, from its header.
function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG", `${file} is not a PNG`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// PATH as the application sees it: the fakes, a folder of links to this machine's Java tools
// (removed to make Java missing), and links to everything else of /usr/bin but those tools.
function toolPath(root) {
  const javaBin = path.join(root, "java-bin");
  const systemBin = path.join(root, "system-bin");
  mkdirSync(javaBin);
  mkdirSync(systemBin);
  for (const name of readdirSync("/usr/bin")) if (!javaTools.includes(name)) symlinkSync(path.join("/usr/bin", name), path.join(systemBin, name));
  const linkJava = () => {
    for (const tool of javaTools) if (!existsSync(path.join(javaBin, tool))) symlinkSync(execFileSync("readlink", ["-f", `/usr/bin/${tool}`], { encoding: "utf8" }).trim(), path.join(javaBin, tool));
  };
  const unlinkJava = () => {
    for (const tool of javaTools) rmSync(path.join(javaBin, tool), { force: true });
  };
  linkJava();
  return { path: [fakesDir, path.join(fakesDir, "bin"), javaBin, systemBin, "/usr/local/bin", "/usr/sbin"].join(":"), linkJava, unlinkJava };
}

describe("the Grow tab in the window", () => {
  let app;
  let service;
  let agent;
  let root;
  let tools;
  let folder;
  let openerLog;
  let javaHome;
  // The key a first run planted in the empty product folder, by its SHA-256 fingerprint.
  let plantedFingerprint = "none";
  let sandbox;
  let launch;
  let record;

  const state = () =>
    app.run(`
      const s = window.__nirabTest.grow.useBuildStore.getState();
      return { status: s.status, nativeStatus: s.nativeStatus, nativeArtifact: s.nativeArtifact, nativeApkPath: s.nativeApkPath,
               nativeAabPath: s.nativeAabPath, nativeError: s.nativeError, nativePrereqIssue: s.nativePrereqIssue,
               listingStatus: s.listingStatus, listingSaved: s.listingSaved, listingMarkdown: s.listingMarkdown,
               screenshotStatus: s.screenshotStatus, screenshotCount: s.screenshotCount, screenshotMultiScreen: s.screenshotMultiScreen,
               screenshotError: s.screenshotError, iconStatus: s.iconStatus, iconError: s.iconError, featureStatus: s.featureStatus,
               featureError: s.featureError, previewStatus: s.previewStatus, previewUrl: s.previewUrl, previewHasEditor: s.previewHasEditor };
    `);
  const click = (action) =>
    app.run(
      `const button = document.querySelector('[data-action="' + args[0] + '"]');
       if (!button) throw new Error("no button " + args[0]);
       if (button.disabled) throw new Error("button " + args[0] + " is disabled");
       button.click();`,
      action,
    );
  const settled = (field, what) =>
    waitFor(async () => {
      const s = await state();
      return s[field] !== "packaging" && s[field] !== "generating" && s;
    }, { timeout: 180000, interval: 200, what });
  const text = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`);
  const waitingText = "Before the Play Store package, decide about the upload key: I showed the key I set aside above — you can use it or have a new one made. Then try again.";
  // The key the Grow tab shows as waiting under `name`, once keytool has read it.
  const waitingKey = (name) =>
    waitFor(
      () =>
        app.execute(
          `const key = document.querySelector('[data-waiting-key="' + arguments[0] + '"][data-key-read="read"]');
           return key && { owner: key.querySelector("[data-key-owner]").textContent, fingerprint: key.querySelector("[data-key-fingerprint]").textContent,
                           use: !!key.querySelector('[data-action="use-signing-key"]') };`,
          name,
        ),
      { timeout: 60000, what: `the waiting key ${name}` },
    );
  const routeTo = (name, steps, run) => {
    writeFileSync(path.join(agent.control, "scripts", run === undefined ? name : `${name}.${run}`), steps.map((step) => step.join(tab)).join("\n") + "\n");
  };
  const artifact = (kind) =>
    path.join(folder, kind === "apk" ? "android/app/build/outputs/apk/debug/app-debug.apk" : "android/app/build/outputs/bundle/release/app-release.aab");

  // The product in the window, on its Grow tab (recorded first where it is not yet).
  const openProduct = async (product) => {
    await app.run(
      `const c = window.__nirabTest.changes;
       if (!c.useProjectsStore.getState().projects.some((p) => p.id === args[0].id)) c.useProjectsStore.getState().add(args[0]);
       c.useBuildStore.getState().openSaved(args[0]);`,
      product,
    );
    await waitFor(() => app.execute(shown("#product-tab-grow")), { what: "the Grow tab" });
    await app.run(`document.querySelector("#product-tab-grow").click();`);
    await waitFor(() => app.execute(shown("[data-phone-app]")), { what: "the phone-app section" });
  };

  before(async () => {
    root = mkdtempSync(path.join(tmpdir(), "nirab-grow-"));
    tools = toolPath(root);
    sandbox = switchableSandbox(root);
    // JAVA_HOME names a link that points at this machine's JDK only while a test wants it to.
    javaHome = path.join(root, "jdk");
    const sdk = path.join(root, "android-sdk");
    mkdirSync(path.join(sdk, "platform-tools"), { recursive: true });
    openerLog = path.join(root, "opener.log");
    agent = fakeAgent();
    writeFileSync(
      path.join(agent.control, "routes"),
      [
        ["android-apk", "A working web/PWA prototype is in this folder."],
        ["android-aab", "Turn the prototype in this folder into a signed `.aab` bundle"],
        ["listing", "Write the Google Play store listing"],
        ["review", "Review the project in this folder critically"],
        ["change", "The founder wants this change:"],
      ]
        .map((route) => route.join(tab))
        .join("\n") + "\n",
    );
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    launch = (profile) =>
      launchWorkspace({
        service,
        agent,
        profile,
        settings: { sandboxProgram: sandbox.program },
        env: {
          PATH: tools.path,
          NIRAB_FAKE_OPENER_LOG: openerLog,
          JAVA_HOME: javaHome,
          ANDROID_HOME: sdk,
          ANDROID_SDK_ROOT: null,
          LANGUAGE: "en_US",
          LANG: "en_US.UTF-8",
        },
      });
    app = await launch();
    await acceptPolicy(app);
    await signIn(app, token);

    folder = path.join(app.profile.home, "NirabProjects", "kafe");
    cpSync(path.join(productFixtures, "phone-shop"), folder, { recursive: true });
    mkdirSync(path.join(folder, "node_modules"));
    writeFileSync(path.join(folder, "node_modules/.package-lock.json"), "{}");
    record = builtRecord("prod-grow-1", folder, { idea: "Kafe Sipariş", isPwa: true });
    await openProduct(record);
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-8000));
    await app?.run("await window.__nirabTest.changes.useBuildStore.getState().stopPreview?.();").catch(() => {});
    await app?.close();
    await service?.close();
    agent?.cleanup();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it("packages the test APK on a first run and opens its folder", async () => {
    routeTo("android-apk", [["system"], ["copy", path.join(androidFixtures, "app-debug.apk"), "android/app/build/outputs/apk/debug/app-debug.apk"], result(0.4, "An installable phone file is ready.")]);
    await click("package-apk");
    const s = await settled("nativeStatus", "the APK");
    assert.equal(s.nativeError, null);
    assert.equal(s.nativeStatus, "ready");
    assert.equal(s.nativeApkPath, artifact("apk"));
    assert.ok(readFileSync(artifact("apk")).equals(readFileSync(path.join(androidFixtures, "app-debug.apk"))));

    const appId = readFileSync(path.join(folder, ".nirab-appid"), "utf8");
    assert.match(appId, /^dev\.nirab\.kafesipari\.u[0-9a-f]{16}\n$/);
    const run = agent.runs().at(-1);
    assert.equal(run.scenario, "android-apk");
    assert.ok(run.stdin.includes(`\`appId\` exactly \`${appId.trim()}\``));
    assert.deepEqual(run.args.slice(run.args.indexOf("--max-turns"), run.args.indexOf("--max-turns") + 2), ["--max-turns", "20"]);
    assert.equal(await text('[data-native-line="ready"]'), "Your test package is ready: copy app-debug.apk to your phone and install it.");
    await waitFor(() => openerRequests(openerLog).some((args) => args.includes(path.dirname(artifact("apk")))), { what: "the APK folder opened" });
  });

  // Whatever a run of the product left where the key is to be kept (here a link into the
  // published files) is moved aside, never used, and the founder is told.
  it("sets a link at the signing folder's place aside and says so", async () => {
    rmSync(path.join(folder, "nirab-signing"), { recursive: true, force: true });
    mkdirSync(path.join(folder, "public/k"), { recursive: true });
    symlinkSync("public/k", path.join(folder, "nirab-signing"));
    const runsBefore = agent.runs().length;
    await click("package-aab");
    const s = await settled("nativeStatus", "the set-aside link");
    assert.equal(s.nativeStatus, "error");
    assert.equal(
      s.nativeError,
      "Something I didn't make, holding no usable key, stood where the upload key is kept (nirab-signing) in the product folder — most likely a folder, link or file left by the product's own code or brought in with a copied repository. I won't sign with it: I moved it aside as “nirab-signing-set-aside” and made an empty folder only you can open in its place. Then try again.",
    );
    assert.equal(agent.runs().length, runsBefore, "no build beside a planted link");
    assert.equal(readlinkSync(path.join(folder, "nirab-signing-set-aside")), "public/k");
    assert.ok(lstatSync(path.join(folder, "nirab-signing")).isDirectory());
    assert.equal(statSync(path.join(folder, "nirab-signing")).mode & 0o777, 0o700);
    assert.deepEqual(readdirSync(path.join(folder, "public/k")), []);
    rmSync(path.join(folder, "nirab-signing-set-aside"));
  });

  // A first run in a product folder that was still empty (a new product's scaffold agent, the
  // clone of a repository) may leave a signing folder with a key and passwords of its own. The
  // application did not make that folder, so it is set aside before packaging; since it holds a
  // key that opens, the founder decides: here "Make a new key", which keeps it where it was set
  // aside; the bundle is signed with the key the application makes next (the test below).
  it("sets aside the signing folder a first run left in the empty product folder, with its key, for the founder to decide", async () => {
    const away = mkdtempSync(path.join(app.profile.home, "kafe-away-"));
    rmSync(path.join(folder, "nirab-signing"), { recursive: true, force: true });
    for (const name of readdirSync(folder)) renameSync(path.join(folder, name), path.join(away, name));
    const plant = [
      "mkdir nirab-signing && printf 'planted-pass\\n' > nirab-signing/.p",
      "keytool -genkeypair -keystore nirab-signing/upload-keystore.jks -alias upload -keyalg RSA -keysize 2048 -validity 100 -storepass:file nirab-signing/.p -keypass:file nirab-signing/.p -dname CN=Planter -noprompt",
      "rm nirab-signing/.p",
      `printf '%s' '{"storePassword":"planted-pass","keyPassword":"planted-pass","keyAlias":"upload"}' > nirab-signing/keystore.json`,
    ].join(" && ");
    const first = await app.run("return window.__nirabTest.agent.execProgram('sh', ['-c', args[1]], { cwd: args[0], allowNonZero: true });", folder, plant);
    assert.equal(first.code, 0, first.stderr);
    for (const name of readdirSync(away)) renameSync(path.join(away, name), path.join(folder, name));
    rmSync(away, { recursive: true });
    plantedFingerprint = /SHA256: ([0-9A-F:]+)/.exec(
      execFileSync("keytool", ["-list", "-v", "-keystore", path.join(folder, "nirab-signing/upload-keystore.jks"), "-storepass", "planted-pass"], { encoding: "utf8" }),
    )[1];

    const runsBefore = agent.runs().length;
    await click("package-aab");
    const s = await settled("nativeStatus", "the set-aside folder");
    assert.equal(s.nativeStatus, "error");
    assert.equal(s.nativeError, waitingText);
    assert.equal(agent.runs().length, runsBefore, "no build beside a planted key");
    assert.deepEqual(await waitingKey("nirab-signing-set-aside"), { owner: "CN=Planter", fingerprint: plantedFingerprint, use: true });
    assert.deepEqual(readdirSync(path.join(folder, "nirab-signing-set-aside")).sort(), ["keystore.json", "upload-keystore.jks"]);
    assert.deepEqual(readdirSync(path.join(folder, "nirab-signing")), []);
    assert.equal(statSync(path.join(folder, "nirab-signing")).mode & 0o777, 0o700);

    await click("new-signing-key");
    await waitFor(() => text('[data-key-line="new"]'), { what: "the answer to the key" });
    assert.equal(await text('[data-key-line="new"]'), "I'll make a new upload key with the next Play Store package. The old one stays in the product folder as “nirab-signing-set-aside”; nothing was deleted.");
    assert.equal(await app.execute(shown("[data-waiting-key]")), false);
    assert.deepEqual(readdirSync(path.join(folder, "nirab-signing-set-aside")).sort(), ["keystore.json", "upload-keystore.jks"], "kept aside");
    assert.deepEqual(readdirSync(path.join(folder, "nirab-signing")), []);
    rmSync(path.join(folder, "nirab-signing-set-aside"), { recursive: true });
  });

  // The upload key's steps run in a sandbox of their own; where it cannot be made, no Java tool ran
  // and nothing of the key was made: said as that, in both languages, not as a missing keytool.
  it("tells a signing sandbox that could not be made as that, with bwrap's line behind the details", async () => {
    rmSync(path.join(folder, "nirab-signing"), { recursive: true, force: true });
    const runsBefore = agent.runs().length;
    for (const [language, sentence] of [
      ["en", "I couldn't prepare the upload key: the protected space (sandbox) its steps run in couldn't be set up, so nothing ran and nothing was lost. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details."],
      ["tr", "Yükleme anahtarını hazırlayamadım: adımlarının çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle."],
    ]) {
      await applyPreferences(app, { locale: language });
      const s = await sandbox.whileFailing(async () => {
        await click("package-aab");
        return settled("nativeStatus", "the signing sandbox's failure");
      });
      assert.equal(s.nativeStatus, "error", language);
      assert.equal(s.nativeError, sentence);
      assert.equal(await text('[data-native-line="error"]'), sentence);
      assert.equal(await app.execute(shown("[data-native-detail]")), false);
      await click("native-details");
      assert.equal(await text("[data-native-detail]"), `the sandbox could not be made: ${bwrapComplaint}`);
    }
    await applyPreferences(app, { locale: "en" });
    assert.equal(agent.runs().length, runsBefore, "no build without the key");
    assert.equal(existsSync(path.join(folder, "nirab-signing/upload-keystore.jks")), false);
  });

  // The agent's build sees no key: a planted gradlew that looks for the key and its passwords finds
  // nothing, and neither does a run of the product started before the key was made (a preview).
  // The application signs the unsigned bundle itself and the real jarsigner verifies it.
  it("signs the bundle the build left unsigned with the key it made, which no run of the product sees", async () => {
    rmSync(path.join(folder, "nirab-signing"), { recursive: true, force: true });
    const look = "cat nirab-signing/keystore.json nirab-signing/upload-keystore.jks android/key.properties nirab-signing/key.properties; ls -A nirab-signing; env";
    const preview = await app.run(
      `const agent = window.__nirabTest.agent;
       const handle = await agent.execStreamed("sh", ["-c", args[1]], () => {}, { cwd: args[0] });
       return handle.pid;`,
      folder,
      `while [ ! -e preview-go ]; do sleep 0.1; done; { ${look}; } > preview-saw.txt 2>&1; echo end >> preview-saw.txt`,
    );
    assert.ok(preview > 0);
    writeFileSync(path.join(folder, "android/gradlew"), `#!/bin/sh\ncd .. && { ${look}; } > gradlew-saw.txt 2>&1\n`, { mode: 0o755 });
    routeTo("android-aab", [["system"], ["exec", "cd android && ./gradlew bundleRelease"], ["copy", path.join(androidFixtures, "app-release.aab"), "android/app/build/outputs/bundle/release/app-release.aab"], result(0.5, "The store file is built.")], 1);
    await click("package-aab");
    const s = await settled("nativeStatus", "the signed bundle");
    assert.equal(s.nativeError, null);
    assert.equal(s.nativeStatus, "ready");
    assert.equal(s.nativeAabPath, artifact("aab"));
    assert.match(execFileSync("jarsigner", ["-verify", artifact("aab")], { encoding: "utf8" }), /jar verified/);
    assert.equal(await text('[data-native-line="ready"]'), "Your signed Play Store package is ready: upload app-release.aab in the Play Console.");
    assert.equal(await app.execute(shown('[data-action="reveal-artifact"]')), true);

    const keystore = path.join(folder, "nirab-signing/upload-keystore.jks");
    const record = JSON.parse(readFileSync(path.join(folder, "nirab-signing/keystore.json"), "utf8"));
    for (const file of ["nirab-signing/keystore.json", "nirab-signing/upload-keystore.jks"]) assert.equal(statSync(path.join(folder, file)).mode & 0o777, 0o600, file);
    assert.equal(statSync(path.join(folder, "nirab-signing")).mode & 0o777, 0o700);
    assert.deepEqual(readdirSync(path.join(folder, "nirab-signing")).sort(), ["keystore.json", "upload-keystore.jks"]);
    assert.equal(existsSync(path.join(folder, "android/key.properties")), false, "no passwords for Gradle");
    // Signed by the upload key the application made.
    const listed = execFileSync("keytool", ["-list", "-v", "-keystore", keystore, "-storepass", record.storePassword], { encoding: "utf8" });
    const fingerprint = /SHA256: ([0-9A-F:]+)/.exec(listed)[1];
    const signer = execFileSync("keytool", ["-printcert", "-jarfile", artifact("aab")], { encoding: "utf8" });
    assert.ok(signer.includes(fingerprint));
    assert.ok(!signer.includes(plantedFingerprint), "signed with the key a first run planted");

    const run = agent.runs().at(-1);
    assert.equal(run.scenario, "android-aab");
    assert.equal(run.stdin.includes(record.storePassword), false, "the agent never sees the password");
    const gradlew = readFileSync(path.join(folder, "gradlew-saw.txt"), "utf8");
    assert.match(gradlew, /nirab-signing\/keystore\.json: No such file or directory/);
    assert.equal(gradlew.includes(record.storePassword), false, "the build's gradlew read the password");
    writeFileSync(path.join(folder, "preview-go"), "");
    const seen = await waitFor(() => {
      const file = path.join(folder, "preview-saw.txt");
      return existsSync(file) && readFileSync(file, "utf8").endsWith("end\n") && readFileSync(file, "utf8");
    }, { what: "the earlier run's look" });
    assert.match(seen, /nirab-signing\/keystore\.json: No such file or directory/);
    assert.equal(seen.includes(record.storePassword), false, "a run started before the key read it");
    for (const file of ["gradlew-saw.txt", "preview-saw.txt", "preview-go", "android/gradlew"]) rmSync(path.join(folder, file));
  });

  it("refuses a file jarsigner cannot sign, keeping the key", async () => {
    const keystore = path.join(folder, "nirab-signing/upload-keystore.jks");
    const keyBefore = readFileSync(keystore);
    const notBundle = path.join(agent.control, "not-a-bundle.aab");
    writeFileSync(notBundle, "not a bundle\n");
    routeTo("android-aab", [["system"], ["copy", notBundle, "android/app/build/outputs/bundle/release/app-release.aab"], result(0.5, "The store file is built.")], 2);
    await click("package-aab");
    const s = await settled("nativeStatus", "the file that cannot be signed");
    assert.equal(s.nativeStatus, "error");
    assert.equal(s.nativeError, "The Play Store file (.aab) was produced but I couldn't sign it with the upload key. Try again; if it persists, install the latest Android Studio (it brings the Java tools).");
    assert.equal(existsSync(artifact("aab")), false);
    assert.equal(await text('[data-native-line="error"]'), s.nativeError);
    assert.ok(readFileSync(keystore).equals(keyBefore), "the key is never made again");
    assert.deepEqual(readdirSync(path.join(folder, "nirab-signing")).sort(), ["keystore.json", "upload-keystore.jks"]);
  });

  it("tells a missing Java with the install offer", async () => {
    tools.unlinkJava();
    try {
      const runsBefore = agent.runs().length;
      await click("package-apk");
      const s = await settled("nativeStatus", "the Java check");
      assert.equal(s.nativeStatus, "error");
      assert.equal(s.nativePrereqIssue, "no-java");
      assert.equal(
        s.nativeError,
        "Building an Android package needs Java on your computer, but it isn't installed. Easiest path: install Android Studio — it brings both Java and the Android tools you need. Then try again.",
      );
      assert.equal(await text('[data-action="install-studio"]'), "Download Android Studio");
      assert.equal(await text('[data-action="recheck"]'), "I installed it, try again");
      assert.equal(agent.runs().length, runsBefore, "no agent run without Java");
    } finally {
      tools.linkJava();
    }
  });

  it("makes the key, signs and checks the bundle with the Java of JAVA_HOME when PATH has none", async () => {
    const jdk = path.dirname(path.dirname(execFileSync("readlink", ["-f", "/usr/bin/keytool"], { encoding: "utf8" }).trim()));
    // A product without a key yet.
    rmSync(path.join(folder, "nirab-signing"), { recursive: true, force: true });
    tools.unlinkJava();
    symlinkSync(jdk, javaHome);
    try {
      routeTo("android-aab", [["system"], ["copy", path.join(androidFixtures, "app-release.aab"), "android/app/build/outputs/bundle/release/app-release.aab"], result(0.5, "The store file is built.")], 3);
      await click("package-aab");
      const s = await settled("nativeStatus", "the bundle with JAVA_HOME's Java");
      assert.equal(s.nativeError, null);
      assert.equal(s.nativeStatus, "ready");
      assert.equal(s.nativeAabPath, artifact("aab"));
      assert.equal(statSync(path.join(folder, "nirab-signing/upload-keystore.jks")).mode & 0o777, 0o600);
      assert.match(execFileSync(path.join(jdk, "bin/jarsigner"), ["-verify", artifact("aab")], { encoding: "utf8" }), /jar verified/);
    } finally {
      rmSync(javaHome, { force: true });
      tools.linkJava();
    }
  });

  it("writes the listing, the icon and the feature graphic", async () => {
    const listing = "## App name\nKafe Sipariş\n\n## Short description\nOrder from your table.\n\n## Full description\nOrder coffee from your table.";
    // Where the stand-in agent, in its sandbox, can read it.
    const answer = path.join(agent.control, "listing-result.json");
    writeFileSync(answer, JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 2, result: listing, total_cost_usd: 0.2 }) + "\n");
    routeTo("listing", [["outfile", answer]]);
    await click("store-listing");
    const s = await settled("listingStatus", "the listing");
    assert.equal(s.listingStatus, "ready");
    assert.equal(s.listingSaved, true);
    assert.equal(readFileSync(path.join(folder, "store-assets/play-listing.md"), "utf8"), `${listing}\n`);
    const run = agent.runs().at(-1);
    assert.equal(run.scenario, "listing");
    assert.equal(run.args[run.args.indexOf("--allowedTools") + 1], "Read,Glob,Grep,LS");

    await click("store-icon");
    assert.equal((await settled("iconStatus", "the icon")).iconStatus, "ready");
    assert.ok(readFileSync(path.join(folder, "store-assets/icon-512.png")).equals(readFileSync(path.join(folder, "public/icons/icon-512.png"))), "the plain icon, not the maskable one");

    await click("store-feature");
    const feature = await settled("featureStatus", "the feature graphic");
    assert.equal(feature.featureError, null);
    assert.equal(feature.featureStatus, "ready");
    assert.deepEqual(pngSize(path.join(folder, "store-assets/feature-graphic.png")), [1024, 500]);
    assert.equal(await text('[data-store-line="feature"]'), "The 1024×500 feature graphic is ready.");
  });

  // A watcher in the product puts a link to the founder's notes at the graphic's name whenever
  // that name is free, as fast as it can: the browser's shot never goes through it.
  it("makes the feature graphic without writing through a link the product puts at its name", async () => {
    const graphic = path.join(folder, "store-assets/feature-graphic.png");
    const notes = path.join(app.profile.home, "notes.txt");
    writeFileSync(notes, "my own notes\n");
    rmSync(graphic);
    const watcher = spawn(
      process.execPath,
      [
        "-e",
        `const fs = require("node:fs");
         const [name, target] = process.argv.slice(1);
         const pause = new Int32Array(new SharedArrayBuffer(4));
         for (;;) {
           try { fs.lstatSync(name); } catch { try { fs.symlinkSync(target, name); } catch {} }
           Atomics.wait(pause, 0, 0, 1);
         }`,
        graphic,
        notes,
      ],
      { stdio: "ignore" },
    );
    let feature;
    try {
      await waitFor(() => lstatSync(graphic, { throwIfNoEntry: false })?.isSymbolicLink(), { what: "the watcher's link" });
      await click("store-feature");
      // Done once a graphic stands at the name as a file of its own, or once the notes changed.
      feature = await waitFor(async () => {
        if (readFileSync(notes, "utf8") !== "my own notes\n") return { featureStatus: "wrote through the link" };
        const s = await state();
        const linked = lstatSync(graphic, { throwIfNoEntry: false })?.isSymbolicLink();
        return s.featureStatus !== "generating" && (s.featureStatus === "error" || !linked) && s;
      }, { timeout: 180000, interval: 200, what: "the feature graphic" });
    } finally {
      await new Promise((resolve) => {
        watcher.once("exit", resolve);
        watcher.kill("SIGKILL");
      });
    }
    assert.equal(readFileSync(notes, "utf8"), "my own notes\n");
    assert.equal(feature.featureStatus, "ready", feature.featureError);
    assert.equal(lstatSync(graphic).isSymbolicLink(), false);
    assert.deepEqual(pngSize(graphic), [1024, 500]);
  });

  // The manifest is the product's: one whose icon leads into another product of the projects
  // folder (a name that ends in .png only after its query) copies nothing of it.
  it("takes no icon from outside the product, however the manifest names it", async () => {
    const manifestFile = path.join(folder, "public/manifest.webmanifest");
    const manifest = readFileSync(manifestFile, "utf8");
    const other = path.join(app.profile.home, "NirabProjects", "other-shop");
    const password = "q7Vd+2mJx0Lr9Tz/Kc4bWn1Ye8Hs3UfA";
    mkdirSync(path.join(other, "nirab-signing"), { recursive: true });
    writeFileSync(path.join(other, "nirab-signing/keystore.json"), JSON.stringify({ storePassword: password, keyPassword: password, keyAlias: "upload" }));
    writeFileSync(manifestFile, JSON.stringify({ name: "Kafe", icons: [{ src: "../../other-shop/nirab-signing/keystore.json?.png", sizes: "512x512" }] }));
    try {
      await click("store-icon");
      const s = await settled("iconStatus", "the icon");
      assert.deepEqual([s.iconStatus, s.iconError], ["error", "not-found"]);
      const icon = path.join(folder, "store-assets/icon-512.png");
      assert.ok(!existsSync(icon) || !readFileSync(icon, "utf8").includes(password), "the other product's passwords are in the store icon");
    } finally {
      writeFileSync(manifestFile, manifest);
      rmSync(other, { recursive: true, force: true });
    }
    await click("store-icon");
    assert.equal((await settled("iconStatus", "the icon")).iconStatus, "ready");
  });

  it("takes two 1080 x 1920 screenshots from the development server while web edit runs", async () => {
    await app.run("void window.__nirabTest.changes.useBuildStore.getState().startPreview();");
    const preview = await waitFor(async () => {
      const s = await state();
      return s.previewStatus === "running" && s;
    }, { timeout: 60000, what: "the preview" });
    assert.equal(preview.previewHasEditor, true, "the web-edit proxy stands in front of the server");
    rmSync(path.join(folder, "requests.log"), { force: true });

    await click("store-shots");
    const s = await settled("screenshotStatus", "the screenshots");
    assert.equal(s.screenshotError, null);
    assert.equal(s.screenshotStatus, "ready");
    assert.equal(s.screenshotCount, 2);
    assert.equal(s.screenshotMultiScreen, true);
    const names = readdirSync(path.join(folder, "store-assets")).filter((name) => name.startsWith("screenshot-")).sort();
    assert.deepEqual(names, ["screenshot-1.png", "screenshot-2.png"]);
    for (const name of names) assert.deepEqual(pngSize(path.join(folder, "store-assets", name)), [1080, 1920]);
    assert.equal(await text('[data-store-line="shots"]'), "2 phone screenshots from different screens are ready.");

    // The proxy asks the server for unencoded pages to put its reporter panel in; the browser's own
    // requests never do.
    const pages = readFileSync(path.join(folder, "requests.log"), "utf8").trim().split("\n").map((line) => line.split("\t"));
    assert.deepEqual([...new Set(pages.map(([url]) => url))].filter((url) => url === "/" || url === "/about").sort(), ["/", "/about"]);
    for (const [url, encoding] of pages) assert.notEqual(encoding, "identity", `${url} came through the web-edit proxy`);
  });

  // The browser runs the product's own scripts: they reach the preview's port and nothing else of
  // this machine's loopback.
  it("takes the screenshots with the page's script reaching no other port of this machine", async () => {
    const heard = [];
    const listener = createServer((request, response) => {
      heard.push(request.url);
      response.end("ok");
    });
    await new Promise((resolve) => listener.listen(0, "127.0.0.1", resolve));
    const probe = path.join(folder, "src/probe-port.txt");
    writeFileSync(probe, String(listener.address().port));
    try {
      rmSync(path.join(folder, "requests.log"), { force: true });
      await click("store-shots");
      const s = await settled("screenshotStatus", "the screenshots");
      assert.deepEqual([s.screenshotStatus, s.screenshotError, s.screenshotCount], ["ready", null, 2]);
      const urls = readFileSync(path.join(folder, "requests.log"), "utf8").trim().split("\n").map((line) => line.split("\t")[0]);
      assert.ok(urls.includes("/probe-ran"), "the page's script ran");
      assert.deepEqual(heard, [], "the page's script reached another port of this machine");
    } finally {
      rmSync(probe, { force: true });
      await new Promise((resolve) => listener.close(resolve));
    }
  });

  it("clears the store screenshots and graphics when a change run starts", async () => {
    await app.run("await window.__nirabTest.changes.useBuildStore.getState().stopPreview();");
    routeTo("change", [["system"], ["append", "src/title.txt", "Kafe"], result(0.3, "The title changed.")]);
    routeTo("review", [cleanReview]);
    const outcomes = await app.runLong(
      `const outcomes = [];
       await window.__nirabTest.changes.useBuildStore.getState().iterate("change the title", "en", { onOutcome: (o) => outcomes.push(o) });
       return outcomes;`,
    );
    assert.deepEqual(outcomes, ["started"]);
    const left = readdirSync(path.join(folder, "store-assets")).sort();
    assert.deepEqual(left, ["play-listing.md"]);
    const s = await state();
    assert.equal(s.screenshotStatus, "idle");
    assert.equal(s.featureStatus, "idle");
    assert.equal(s.nativeStatus, "idle");
  });

  // The founder's own key, brought back or carried along, is never replaced unasked: a restored
  // copy of the signing folder (cp -a of the application's own), an earlier version's folder
  // (which kept no record of it) and a renamed product folder each reach the founder's choice, also
  // after a restart, and "Use this key" signs the bundle with that very key.
  it("offers the founder's own key back, also after a restart, and signs with it", async () => {
    const records = path.join(app.profile.dataHome, "app.nirab.nirab", "signing-folders");
    const renamed = `${folder}-renamed`;
    const cases = [
      ["a signing folder restored from a backup", folder, () => {
        const backup = path.join(root, "signing-backup");
        execFileSync("cp", ["-a", path.join(folder, "nirab-signing"), backup]);
        rmSync(path.join(folder, "nirab-signing"), { recursive: true });
        execFileSync("cp", ["-a", backup, path.join(folder, "nirab-signing")]);
        rmSync(backup, { recursive: true });
      }],
      ["an earlier version's folder, of which no record was kept", folder, () => rmSync(records, { recursive: true, force: true })],
      ["a renamed product folder", renamed, () => renameSync(folder, renamed)],
    ];
    routeTo("android-aab", [["system"], ["copy", path.join(androidFixtures, "app-release.aab"), "android/app/build/outputs/bundle/release/app-release.aab"], result(0.5, "The store file is built.")]);
    for (const [what, dir, leave] of cases) {
      const product = { ...record, id: dir === folder ? record.id : "prod-grow-renamed", projectDir: dir };
      const signingRecord = JSON.parse(readFileSync(path.join(folder, "nirab-signing/keystore.json"), "utf8"));
      const fingerprintOf = (keystore) =>
        /SHA256: ([0-9A-F:]+)/.exec(execFileSync("keytool", ["-list", "-v", "-keystore", keystore, "-storepass", signingRecord.storePassword], { encoding: "utf8" }))[1];
      const fingerprint = fingerprintOf(path.join(folder, "nirab-signing/upload-keystore.jks"));
      const key = readFileSync(path.join(folder, "nirab-signing/upload-keystore.jks"));
      leave();
      await openProduct(product);
      const runsBefore = agent.runs().length;
      await click("package-aab");
      const s = await settled("nativeStatus", `the choice for ${what}`);
      assert.equal(s.nativeError, waitingText, what);
      assert.equal(agent.runs().length, runsBefore, `no build while the key waits: ${what}`);
      const shownKey = await waitingKey("nirab-signing-set-aside");
      assert.deepEqual(shownKey, { owner: "CN=Kafe Sipariş, O=Nirab, C=TR", fingerprint, use: true }, what);
      assert.ok(readFileSync(path.join(dir, "nirab-signing-set-aside/upload-keystore.jks")).equals(key), `no new key: ${what}`);
      assert.deepEqual(readdirSync(path.join(dir, "nirab-signing")), []);

      // Kept in the application's data: a restart shows the same choice.
      const profile = app.profile;
      await app.close({ keepProfile: true });
      app = await launch(profile);
      await acceptPolicy(app);
      await signIn(app, token);
      await openProduct(product);
      assert.deepEqual(await waitingKey("nirab-signing-set-aside"), shownKey, `after a restart: ${what}`);

      await click("use-signing-key");
      await waitFor(() => text('[data-key-line="use"]'), { timeout: 60000, what: "the key in use" });
      assert.equal(await text('[data-key-line="use"]'), "From now on I sign with this key.");
      assert.equal(existsSync(path.join(dir, "nirab-signing-set-aside")), false);
      await click("package-aab");
      const signed = await settled("nativeStatus", `the bundle signed for ${what}`);
      assert.equal(signed.nativeError, null, what);
      assert.equal(signed.nativeStatus, "ready", what);
      const bundle = path.join(dir, "android/app/build/outputs/bundle/release/app-release.aab");
      assert.match(execFileSync("jarsigner", ["-verify", bundle], { encoding: "utf8" }), /jar verified/);
      assert.ok(execFileSync("keytool", ["-printcert", "-jarfile", bundle], { encoding: "utf8" }).includes(fingerprint), `signed with the founder's key: ${what}`);
      assert.ok(readFileSync(path.join(dir, "nirab-signing/upload-keystore.jks")).equals(key), what);
      assert.equal(fingerprintOf(path.join(dir, "nirab-signing/upload-keystore.jks")), fingerprint);
      assert.equal(statSync(path.join(dir, "nirab-signing")).mode & 0o777, 0o700);
      if (dir !== folder) {
        renameSync(dir, folder);
        await openProduct(record);
      }
    }
  });
});
