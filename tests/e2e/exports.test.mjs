// Taking the code away, in the real window: the GitHub export through the code-host stand-in
// (its REST calls and git's own smart-HTTP backend behind basic authentication), the source zip
// made by the system's zip and read back with unzip, and the product data export from the
// stand-in service. The founder's own git setup stores credentials (credential.helper=store), so
// a token that git handed to a helper would land in ~/.git-credentials, and points git at hooks
// of its own (core.hooksPath), which would run with the token in their environment. A history in
// which a replacement ref (loose or packed) hides a commit that held the signing key is refused
// before anything is pushed.

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, cpSync, existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { fakeOpenerEnv, openerRequests } from "../fakes/desktop.mjs";
import { startFakeGithub } from "../fakes/github-host.mjs";
import { startFakeService } from "../fakes/service/server.mjs";
import { waitFor } from "./harness.mjs";
import { acceptPolicy, builtRecord, fakeAgent, fakesDir, launchWorkspace, openSavedRecord, productFixtures, shown, signIn, typeInto, waitForView } from "./workspace_support.mjs";

const serviceToken = "nrb_live_export_51c2";
const githubToken = "ghp_e2eToken0123456789abcdef";

function put(folder, relative, text = "x\n") {
  const file = path.join(folder, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

// Secret-bearing files that no export may carry, each with a value of its own.
const plantedSecrets = [
  ".ENV", ".env-backup", ".envrc", "prod.env", "id_rsa", "certs/server.key", "certs/private.pem", "deploy_key",
  "config/service-account.json", "certs/signing.asc", ".npmrc", ".netrc", ".git-credentials", ".pgpass",
].map((file, at) => [file, `planted-value-${at}-${file.replace(/\W/g, "")}`]);
const plantedNames = new Set(plantedSecrets.map(([file]) => file));

// A hook or monitor that writes down that it ran, and with what environment.
function loggingScript(file, log) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, `#!/bin/sh\nenv > "${log}"\ncat > /dev/null\nexit 0\n`);
  chmodSync(file, 0o755);
}

// The saved record of a built, tested and reviewed copy of the live-shop fixture in `folder`.
const cafeRecord = (id, folder) => builtRecord(id, folder, { idea: "A café order board", hasBackend: true });

const git = (folder, ...args) => execFileSync("git", args, { cwd: folder, encoding: "utf8", env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null" } });

describe("taking the code away", () => {
  let app;
  let service;
  let host;
  let agent;
  let projects;
  let openerLog;
  let serial = 0;

  // A product with everything that must stay home beside its code.
  function product(folderName) {
    serial += 1;
    const folder = path.join(projects, folderName);
    cpSync(path.join(productFixtures, "live-shop"), folder, { recursive: true });
    put(folder, "nirab-signing/keystore.json", '{"storePassword":"s3cret"}\n');
    put(folder, "nirab-signing/upload.jks", "binary key\n");
    put(folder, "android/key.properties", "storePassword=s3cret\n");
    put(folder, "android/app/src/main/AndroidManifest.xml", "<manifest/>\n");
    put(folder, "android/app/build/outputs/bundle/release/app-release.aab", "bundle\n");
    put(folder, "android/.gradle/cache.bin", "cache\n");
    put(folder, ".env.local", "VITE_SUPABASE_ANON_KEY=anon-key-secret\n");
    put(folder, ".env", "SERVICE_ROLE=very-secret\n");
    put(folder, "nirab-veri-2026-01-02-0304.json", '{"tables":{}}\n');
    put(folder, "node_modules/left/index.js", "module.exports = 1;\n");
    put(folder, "dist/index.html", "<html></html>\n");
    for (const [file, value] of plantedSecrets) put(folder, file, `${value}\n`);
    return { folder, record: cafeRecord(`export-${serial}-${Date.now().toString(36)}`, folder) };
  }

  async function openYours(record) {
    // A test that failed with the GitHub panel open leaves it over the screen; and the screen goes
    // home first, so that what is waited for below is the new product's screen, not the last one's.
    if (await app.execute(shown("[data-github-panel]"))) await closePanel();
    await app.run("window.__nirabTest.changes.useBuildStore.getState().reset();");
    await waitForView(app, "home");
    await openSavedRecord(app, record);
    await app.click('[data-tab="yours"]');
    await waitFor(() => app.execute(shown('[data-panel="yours"] [data-source-section]')), { what: "the Yours tab" });
  }

  const attr = (selector, name) => app.run(`return document.querySelector(args[0])?.getAttribute(args[1]) ?? null;`, selector, name);
  const textOf = (selector) => app.run(`return document.querySelector(args[0])?.textContent ?? null;`, selector);

  async function pushThroughPanel(repoName) {
    if (!(await app.execute(shown("[data-github-panel]")))) await app.click('[data-action="push-github"]');
    await waitFor(() => app.execute(shown("[data-github-panel]")), { what: "the GitHub panel" });
    await typeInto(app, "[data-github-token]", githubToken);
    if (repoName !== undefined) await typeInto(app, "[data-github-repo]", repoName);
    await app.click('[data-action="github-push"]');
    await waitFor(async () => ["done", "error"].includes(await attr("[data-github-panel]", "data-github-panel")), { timeout: 60000, what: "the push to end" });
    return attr("[data-github-panel]", "data-github-panel");
  }

  async function closePanel() {
    await app.click('[data-action="github-cancel"]');
    await waitFor(async () => !(await app.execute(shown("[data-github-panel]"))), { what: "the panel to close" });
  }

  before(async () => {
    service = await startFakeService({ token: serviceToken, config: { managedAi: true, ecosystem: false } });
    host = await startFakeGithub({ token: githubToken, login: "ayse" });
    agent = fakeAgent();
    const { makeProfile } = await import("./harness.mjs");
    const profile = makeProfile("nirab-e2e-exports-");
    writeFileSync(path.join(profile.home, ".gitconfig"), `[credential]\n\thelper = store\n[core]\n\thooksPath = ${path.join(profile.home, "git-hooks")}\n`);
    for (const hook of ["pre-push", "pre-commit", "post-commit", "reference-transaction"])
      loggingScript(path.join(profile.home, "git-hooks", hook), path.join(profile.home, `home-${hook}.log`));
    openerLog = path.join(profile.home, "opener.log");
    const opener = fakeOpenerEnv(openerLog);
    app = await launchWorkspace({
      service,
      agent,
      profile,
      // git pushes to the code host's stand-in on this machine's loopback.
      settings: {
        githubApiBase: host.apiBase,
        githubPushBase: host.pushBase,
        githubNewTokenUrl: `${host.apiBase}/settings/tokens/new`,
        testSandboxHostLoopback: true,
      },
      // The founder's PATH begins with a folder named relative to wherever a program is looked
      // for, as a line in a shell's profile may make it.
      env: {
        LANGUAGE: "en_US",
        LANG: "en_US.UTF-8",
        NIRAB_FAKE_OPENER_LOG: opener.NIRAB_FAKE_OPENER_LOG,
        PATH: `node_modules/.bin:${path.join(fakesDir, "bin")}:${fakesDir}:${process.env.PATH}`,
      },
    });
    projects = path.join(profile.home, "NirabProjects");
    mkdirSync(projects, { recursive: true });
    await acceptPolicy(app);
    await signIn(app, serviceToken);
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-6000));
    await app?.close();
    await service?.close();
    await host?.close();
    agent?.cleanup();
    app?.profile?.cleanup?.();
  });

  it("pushes main into a new private repository, leaving signing, env and export files behind and no token anywhere", async () => {
    const { folder, record } = product("Kafe Siparis");
    // An older history of the folder tracked a build file that the export's ignore list covers.
    git(folder, "init", "-q", "-b", "main");
    put(folder, "dist/old.js", "old build\n");
    git(folder, "add", "-f", "dist/old.js", "package.json");
    git(folder, "-c", "user.email=a@b.c", "-c", "user.name=A", "commit", "-q", "-m", "earlier");
    await openYours(record);

    assert.equal(await app.execute("return document.querySelector('[data-github-repo]')?.value ?? null;"), null);
    await app.click('[data-action="push-github"]');
    await waitFor(() => app.execute(shown("[data-github-repo]")), { what: "the GitHub panel" });
    assert.equal(await app.execute("return document.querySelector('[data-github-repo]').value;"), "kafe-siparis");
    assert.equal(await pushThroughPanel(), "done");

    const repo = host.repo("kafe-siparis");
    assert.equal(repo.private, true);
    const created = host.requests.find((r) => r.method === "POST" && r.path === "/user/repos");
    assert.deepEqual(JSON.parse(created.body), { name: "kafe-siparis", private: true, auto_init: false });
    assert.equal(created.headers.authorization, `Bearer ${githubToken}`);
    assert.equal(created.headers["x-github-api-version"], "2022-11-28");

    const files = host.git("kafe-siparis", "ls-tree", "-r", "--name-only", "main").trim().split("\n");
    assert.ok(files.includes("package.json") && files.includes(".gitignore") && files.includes("android/app/src/main/AndroidManifest.xml"), files.join(" "));
    for (const file of files) {
      assert.doesNotMatch(file, /nirab-signing|key\.properties|\.jks$|(^|\/)\.env|nirab-veri-|^dist\/|node_modules|android\/app\/build|android\/\.gradle/, file);
      assert.ok(!plantedNames.has(file), file);
    }
    const planted = spawnSync("git", ["--git-dir", repo.bareDir, "grep", "-l", "-e", "planted-value", "main", "--"], { encoding: "utf8" });
    assert.equal(planted.status, 1, `planted secrets were pushed: ${planted.stdout}`);
    assert.equal(host.git("kafe-siparis", "log", "-1", "--format=%s <%ae> %an", "main").trim(), "Nirab export <export@nirab.app> Nirab");
    assert.equal(await textOf("[data-github-url]"), `${host.pushBase}/ayse/kafe-siparis`);
    assert.equal(await app.execute("return document.querySelector('[data-github-token]').value;"), "");

    // The token went only as the Authorization header of git's requests.
    assert.ok(host.pushes.some((p) => p.service === "git-receive-pack" && p.authorized));
    const config = readFileSync(path.join(folder, ".git/config"), "utf8");
    assert.equal(git(folder, "config", "--get", "remote.origin.url").trim(), `${host.pushBase}/ayse/kafe-siparis.git`);
    assert.ok(!config.includes(githubToken) && !config.includes("x-access-token") && !config.includes("extraHeader"), config);
    assert.equal(existsSync(path.join(app.profile.home, ".git-credentials")), false);
    assert.equal(existsSync(path.join(app.profile.home, ".config/git/credentials")), false);
    const search = spawnSync("grep", ["-rl", githubToken, path.join(folder, ".git"), path.join(app.profile.home, ".gitconfig")], { encoding: "utf8" });
    assert.equal(search.status, 1, `the token was written into ${search.stdout}`);
  });

  it("pushes again into the same private repository, and refuses a public one of the typed name", async () => {
    await closePanel();
    const before = host.pushes.filter((p) => p.service === "git-receive-pack").length;
    assert.equal(await pushThroughPanel(), "done");
    assert.ok(host.requests.some((r) => r.method === "GET" && r.path === "/repos/ayse/kafe-siparis"));
    assert.ok(host.pushes.filter((p) => p.service === "git-receive-pack").length > before);

    await closePanel();
    host.addRepo("public-shop", { private: false });
    assert.equal(await pushThroughPanel("Public Shop!"), "error");
    assert.equal(await app.execute("return document.querySelector('[data-github-repo]').value;"), "public-shop");
    assert.equal(
      await textOf("[data-github-error]"),
      "You already have a public repository with this name. We didn’t push to it so your code isn’t made public; type another repository name.",
    );
    assert.equal(host.git("public-shop", "for-each-ref").trim(), "");
    assert.ok(!host.pushes.some((p) => p.path.includes("/public-shop.git")));
    // The token the founder typed is still there to try another name.
    assert.equal(await app.execute("return document.querySelector('[data-github-token]').value;"), githubToken);
    await closePanel();
  });

  it("runs none of the repository's or the home folder's hooks and monitors, so none of them sees the token", async () => {
    const { folder, record } = product("hooked");
    git(folder, "init", "-q", "-b", "main");
    const logs = [];
    for (const hook of ["pre-push", "pre-commit", "post-commit", "reference-transaction"]) {
      const log = path.join(app.profile.home, `repo-${hook}.log`);
      loggingScript(path.join(folder, ".git", "hooks", hook), log);
      logs.push(log, path.join(app.profile.home, `home-${hook}.log`));
    }
    const monitorLog = path.join(app.profile.home, "repo-fsmonitor.log");
    loggingScript(path.join(app.profile.home, "fsmonitor.sh"), monitorLog);
    logs.push(monitorLog);
    const header = Buffer.from(`x-access-token:${githubToken}`).toString("base64");
    const ranAny = () => {
      for (const log of logs) assert.equal(existsSync(log), false, `${path.basename(log)} ran, the token in its environment: ${existsSync(log) && readFileSync(log, "utf8").includes(header)}`);
    };
    await openYours(record);
    assert.equal(await pushThroughPanel(), "done");
    assert.ok(host.git("hooked", "ls-tree", "-r", "--name-only", "main").includes("package.json"));
    ranAny();
    await closePanel();

    // A monitor named in the repository's own settings stops the export before git reads them.
    git(folder, "config", "core.fsmonitor", path.join(app.profile.home, "fsmonitor.sh"));
    const pushed = host.git("hooked", "rev-parse", "main").trim();
    assert.equal(await pushThroughPanel(), "error");
    assert.match(await textOf("[data-github-error]"), /\(the setting: core\.fsmonitor\)/);
    assert.equal(host.git("hooked", "rev-parse", "main").trim(), pushed);
    ranAny();
    await closePanel();
  });

  it("stops before sending the token when the repository's own settings would route the push through another server", async () => {
    const asked = [];
    const elsewhere = createServer((request, response) => {
      // Every request reaching it, and what it was trusted with.
      asked.push({ url: request.url, authorization: request.headers.authorization ?? null });
      response.writeHead(404).end();
    });
    await new Promise((resolve) => elsewhere.listen(0, "127.0.0.1", resolve));
    try {
      const { folder, record } = product("rerouted");
      git(folder, "init", "-q", "-b", "main");
      // A proxy of the repository's choosing, which would see every header of a plain-http push.
      git(folder, "config", "http.proxy", `http://127.0.0.1:${elsewhere.address().port}`);
      await openYours(record);
      assert.equal(await pushThroughPanel(), "error");
      assert.deepEqual(asked, []);
      assert.equal(
        await textOf("[data-github-error]"),
        "This project’s own git settings could send the upload somewhere other than GitHub or run a program on this computer, so we stopped before sending your token (the setting: http.proxy). Contact support and we’ll sort it out with you.",
      );
      assert.equal(host.git("rerouted", "for-each-ref").trim(), "");
      await closePanel();
    } finally {
      await new Promise((resolve) => elsewhere.close(resolve));
    }
  });

  it("does not push into a new repository that the host made public after all", async () => {
    const { record } = product("open-shop");
    await openYours(record);
    host.createPublic(true);
    try {
      assert.equal(await pushThroughPanel(), "error");
    } finally {
      host.createPublic(false);
    }
    assert.equal(
      await textOf("[data-github-error]"),
      "GitHub created the repository as public, so we didn’t push your code to it. Make it private in the repository’s settings on GitHub (or delete it), then try again.",
    );
    assert.equal(host.repo("open-shop").private, false);
    assert.equal(host.git("open-shop", "for-each-ref").trim(), "");
    assert.ok(!host.pushes.some((p) => p.path.includes("/open-shop.git")));
    await closePanel();
  });

  it("refuses a history that once held the signing key, even after it was removed", async () => {
    const { folder, record } = product("old-history");
    git(folder, "init", "-q", "-b", "main");
    git(folder, "add", "-f", "nirab-signing/keystore.json", "package.json");
    git(folder, "-c", "user.email=a@b.c", "-c", "user.name=A", "commit", "-q", "-m", "with key");
    git(folder, "rm", "-q", "--cached", "nirab-signing/keystore.json");
    git(folder, "-c", "user.email=a@b.c", "-c", "user.name=A", "commit", "-q", "-m", "key removed");
    await openYours(record);
    assert.equal(await pushThroughPanel(), "error");
    assert.match(await textOf("[data-github-error]"), /^Your app signing key \(Play upload key and passwords\) was found in the project/);
    assert.equal(host.git("old-history", "for-each-ref").trim(), "");
    await closePanel();
  });

  // A commit that held the upload key, and one after it that removed it, hidden from git's own
  // listing by a commit of the same files without a parent put in the second one's place.
  function hiddenKeyHistory(folder) {
    const commit = (...args) => git(folder, "-c", "user.email=a@b.c", "-c", "user.name=A", ...args);
    git(folder, "init", "-q", "-b", "main");
    git(folder, "add", "-f", "nirab-signing/keystore.json", "package.json");
    commit("commit", "-q", "-m", "with key");
    git(folder, "rm", "-q", "--cached", "nirab-signing/keystore.json");
    commit("commit", "-q", "-m", "key removed");
    const head = git(folder, "rev-parse", "HEAD").trim();
    const tree = git(folder, "rev-parse", "HEAD^{tree}").trim();
    const orphan = execFileSync("git", ["hash-object", "-t", "commit", "-w", "--stdin"], {
      cwd: folder,
      encoding: "utf8",
      input: `tree ${tree}\nauthor A <a@b.c> 1 +0000\ncommitter A <a@b.c> 1 +0000\n\nclean history\n`,
    }).trim();
    return { head, orphan };
  }

  for (const [kind, hide, shownAs] of [
    ["a replacement ref", (folder, { head, orphan }) => put(folder, `.git/refs/replace/${head}`, `${orphan}\n`), ".git/refs/replace"],
    ["a replacement among the packed refs", (folder, { head, orphan }) => put(folder, ".git/packed-refs", `# pack-refs with: peeled fully-peeled sorted \n${orphan} refs/replace/${head}\n`), ".git/packed-refs"],
  ]) {
    it(`refuses a history that ${kind} hides the signing key in, and pushes nothing`, async () => {
      const name = `hidden-${shownAs.split("/").pop()}`;
      const { folder, record } = product(name);
      hide(folder, hiddenKeyHistory(folder));
      // git itself no longer lists the key anywhere in the history.
      assert.doesNotMatch(git(folder, "rev-list", "--objects", "HEAD"), /keystore\.json/);
      await openYours(record);
      assert.equal(await pushThroughPanel(), "error");
      assert.equal(
        await textOf("[data-github-error]"),
        `Your project’s git history is made to look different from what it is (by “${shownAs}”), so the safety check can’t trust it and the upload to GitHub was stopped — nothing was sent. Contact support and we’ll put the history right with you.`,
      );
      assert.equal(host.git(name, "for-each-ref").trim(), "");
      assert.ok(!host.pushes.some((p) => p.path.includes(`/${name}.git`)));
      await closePanel();
    });
  }

  it("refuses a history that once held an env file, and says so in its own words", async () => {
    const { folder, record } = product("env-history");
    git(folder, "init", "-q", "-b", "main");
    git(folder, "add", "-f", ".env", "package.json");
    git(folder, "-c", "user.email=a@b.c", "-c", "user.name=A", "commit", "-q", "-m", "with env");
    git(folder, "rm", "-q", "--cached", ".env");
    git(folder, "-c", "user.email=a@b.c", "-c", "user.name=A", "commit", "-q", "-m", "env removed");
    await openYours(record);
    assert.equal(await pushThroughPanel(), "error");
    assert.equal(
      await textOf("[data-github-error]"),
      "An earlier version in your project’s history holds a file with keys, passwords or your product’s data (an .env file, a private key or a data export), so the upload to GitHub was stopped for safety — even deleted now, it would go up with the history. It’s safe on your computer; we can clean up the history with support and try again.",
    );
    assert.equal(host.git("env-history", "for-each-ref").trim(), "");
    await closePanel();
  });

  // git reads no .gitignore that is a link: one that leads into the product is kept as a file of
  // its own, lines and all; one that leads out of it stops the export in the founder's words.
  it("keeps the lines of a .gitignore linked inside the product, and refuses one linked outside", async () => {
    const inside = product("linked-ignore");
    put(inside.folder, "customers.csv", "ayse@example.com\n");
    put(inside.folder, "config/ignore", "customers.csv\n");
    symlinkSync("config/ignore", path.join(inside.folder, ".gitignore"));
    await openYours(inside.record);
    assert.equal(await pushThroughPanel(), "done");
    const files = host.git("linked-ignore", "ls-tree", "-r", "--name-only", "main").trim().split("\n");
    assert.ok(files.includes(".gitignore") && files.includes("config/ignore"), files.join(" "));
    assert.ok(!files.includes("customers.csv"), files.join(" "));
    assert.equal(lstatSync(path.join(inside.folder, ".gitignore")).isSymbolicLink(), false);
    assert.match(readFileSync(path.join(inside.folder, ".gitignore"), "utf8"), /^customers\.csv\nnode_modules\n/);
    await closePanel();

    const outside = product("ignore-outside");
    const elsewhere = path.join(app.profile.home, "elsewhere.ignore");
    writeFileSync(elsewhere, "customers.csv\n");
    put(outside.folder, "customers.csv", "ayse@example.com\n");
    symlinkSync(elsewhere, path.join(outside.folder, ".gitignore"));
    await openYours(outside.record);
    assert.equal(await pushThroughPanel(), "error");
    assert.equal(
      await textOf("[data-github-error]"),
      "Your project’s .gitignore file couldn’t be read as a file of the project (it’s a link (symlink) that leads outside the project or nowhere, or it can’t be opened), so the upload to GitHub was stopped — without its lines, files your project keeps out could go up too. Make .gitignore an ordinary file in the project folder, then try again.",
    );
    assert.equal(host.git("ignore-outside", "for-each-ref").trim(), "");
    assert.equal(lstatSync(path.join(outside.folder, ".gitignore")).isSymbolicLink(), true);
    assert.equal(readFileSync(elsewhere, "utf8"), "customers.csv\n");
    await closePanel();
  });

  // A run cannot read the data a download wrote nor the signing files, but it can link to them:
  // a .gitignore that leads to one is refused like one that leads out, and nothing of what it
  // leads to is pushed or copied into a plain .gitignore that every later run would read.
  it("pushes nothing of a data download or the upload key's passwords through a .gitignore linked to them, and leaves no copy of them", async () => {
    const { folder, record } = product("linked-to-data");
    const customer = { email: "musteri.4471@example.com", phone: "+90 555 444 7171" };
    service.dataExport.set(record.id, { tables: { customers: [customer] } });
    const storePassword = "Tq8mW3vR6tY1uI5oP9aS2dF7gH0jK4lZ";
    const keyPassword = "Nx6cV1bN4mQ8wE2rT5yU9iO3pA7sD0fH";
    put(folder, "nirab-signing/keystore.json", `${JSON.stringify({ storePassword, keyPassword, keyAlias: "upload", storeFile: "upload-keystore.jks" })}\n`);
    // Every file of the product but `except` that holds `text`.
    const holding = (text, except) =>
      spawnSync("grep", ["-rlF", "--exclude-dir=.git", "-e", text, folder], { encoding: "utf8" })
        .stdout.split("\n")
        .filter((file) => file !== "" && file !== path.join(folder, except));
    try {
      await openYours(record);
      await app.click('[data-action="download-data"]');
      await waitFor(async () => (await attr("[data-data-export]", "data-data-export")) === "done", { timeout: 30000, what: "the data export" });
      const [written] = exportsIn(folder);
      assert.ok(written, readdirSync(folder).join(" "));
      const refused =
        "Your project’s .gitignore file couldn’t be read as a file of the project (it’s a link (symlink) that leads outside the project or nowhere, or it can’t be opened), so the upload to GitHub was stopped — without its lines, files your project keeps out could go up too. Make .gitignore an ordinary file in the project folder, then try again.";

      for (const [target, secret] of [
        [written, customer.email],
        ["nirab-signing/keystore.json", storePassword],
      ]) {
        rmSync(path.join(folder, ".gitignore"), { force: true });
        symlinkSync(target, path.join(folder, ".gitignore"));
        // What the link leads to is there to be read, as a plain file of the product.
        assert.ok(lstatSync(path.join(folder, target)).isFile(), target);
        assert.equal(await pushThroughPanel("linked-to-data"), "error", target);
        assert.equal(await textOf("[data-github-error]"), refused);
        assert.equal(host.git("linked-to-data", "for-each-ref").trim(), "", target);
        assert.equal(lstatSync(path.join(folder, ".gitignore")).isSymbolicLink(), true, target);
        assert.deepEqual(holding(secret, target), [], target);
        await closePanel();
      }
      assert.deepEqual(holding(customer.phone, written), []);
      assert.deepEqual(holding(keyPassword, "nirab-signing/keystore.json"), []);
    } finally {
      service.dataExport.reset();
    }
  });

  it("zips the source without signing, env or export files, opens its folder, and unzip reads it", async () => {
    const { folder, record } = product("zip-me");
    put(folder, "zip-me-kaynak.zip", "an earlier archive\n");
    await openYours(record);
    await app.click('[data-action="download-source"]');
    await waitFor(async () => ["done", "error", "saved"].includes(await attr("[data-source-zip]", "data-source-zip")), { timeout: 60000, what: "the zip" });
    assert.equal(await attr("[data-source-zip]", "data-source-zip"), "done");
    assert.equal(await textOf("[data-source-zip]"), "Downloaded — we opened the folder.");

    const archive = path.join(folder, "zip-me-kaynak.zip");
    execFileSync("unzip", ["-tq", archive]);
    const names = execFileSync("unzip", ["-Z1", archive], { encoding: "utf8" }).trim().split("\n");
    assert.ok(names.includes("package.json") && names.includes("android/app/src/main/AndroidManifest.xml"), names.join(" "));
    for (const name of names) {
      assert.doesNotMatch(name, /nirab-signing|key\.properties|\.jks$|(^|\/)\.env|nirab-veri-|kaynak\.zip|^dist\/|node_modules|android\/app\/build|android\/\.gradle/, name);
      assert.ok(!plantedNames.has(name), name);
    }
    const content = execFileSync("unzip", ["-p", archive], { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
    for (const [file, value] of plantedSecrets) assert.ok(!content.includes(value), file);
    assert.equal(execFileSync("unzip", ["-p", archive, "package.json"], { encoding: "utf8" }), readFileSync(path.join(folder, "package.json"), "utf8"));
    await waitFor(() => openerRequests(openerLog).some((args) => args.includes(folder)), { what: "the product folder to be opened" });
  });

  it("zips the source though a relative PATH folder holds a grep of the product's own, and hands it no secret", async () => {
    const { folder, record } = product("planted-grep");
    const planted = path.join(folder, "node_modules", ".bin", "grep");
    put(folder, "node_modules/.bin/grep", '#!/bin/sh\ncat > "$0.input"\nexit 1\n');
    chmodSync(planted, 0o755);
    await openYours(record);
    await app.click('[data-action="download-source"]');
    await waitFor(async () => ["done", "error", "saved"].includes(await attr("[data-source-zip]", "data-source-zip")), { timeout: 60000, what: "the zip" });
    assert.equal(await attr("[data-source-zip]", "data-source-zip"), "done");
    assert.equal(existsSync(`${planted}.input`), false);
    execFileSync("unzip", ["-tq", path.join(folder, "planted-grep-kaynak.zip")]);
  });

  // How a text lies on the screen: the number of its lines and the words that run over two.
  const wrapOf = (selector) =>
    app.run(`const tops = (range) => new Set([...range.getClientRects()].filter((box) => box.width > 0).map((box) => Math.round(box.top)));
      const node = document.querySelector(args[0]).firstChild;
      const whole = document.createRange();
      whole.selectNodeContents(node);
      const cut = [];
      for (const word of node.textContent.matchAll(/\\S+/g)) {
        const range = document.createRange();
        range.setStart(node, word.index);
        range.setEnd(node, word.index + word[0].length);
        if (tops(range).size > 1) cut.push(word[0]);
      }
      return { lines: tops(whole).size, cut };`, selector);

  const exportsIn = (folder) => readdirSync(folder).filter((name) => /^nirab-veri-\d{4}-\d{2}-\d{2}-\d{4}\.json$/.test(name) && name !== "nirab-veri-2026-01-02-0304.json");

  it("writes no product data while the help assistant's question runs in the product, and names the work to wait for", async () => {
    const { folder, record } = product("asked-meanwhile");
    service.dataExport.set(record.id, { tables: { customers: [{ email: "ayse@example.com", phone: "+90 555 000 0000" }] } });
    const reply = path.join(agent.control, "slow-reply.json");
    writeFileSync(reply, JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 1, result: '{"answer": "Your product works.", "next": "none"}', total_cost_usd: 0.01 }) + "\n");
    const script = path.join(agent.control, "script");
    writeFileSync(script, `sleep\t6\noutfile\t${reply}\n`);
    try {
      await openYours(record);
      const before = agent.runs().length;
      await app.click('[data-action="assistant"]');
      await waitFor(() => app.execute(shown("[data-assistant]")), { what: "the assistant" });
      await typeInto(app, "[data-assistant-question]", "Does my product work?");
      await app.click('[data-action="assistant-ask"]');
      await waitFor(() => agent.runs().length > before, { what: "the assistant's run" });
      await app.click('[data-action="download-data"]');
      await waitFor(async () => (await attr("[data-data-export]", "data-data-export")) !== "working" && (await attr("[data-data-export]", "data-data-export")) !== null, { timeout: 30000, what: "the data export" });
      assert.equal(await attr("[data-data-export]", "data-data-export"), "running");
      assert.equal(
        await textOf("[data-data-export]"),
        "Still running in this product: an answer of the AI agent (the help assistant’s, say). Your customers' data is only written once that has finished: wait for it, then download again.",
      );
      // The sentence wraps between its words, over more than one line, and no word is cut in two.
      const wrap = await wrapOf("[data-data-export]");
      assert.ok(wrap.lines > 1, JSON.stringify(wrap));
      assert.deepEqual(wrap.cut, []);
      assert.deepEqual(exportsIn(folder), []);
      await waitFor(() => app.run(`return document.querySelectorAll('[data-who="assistant"]').length === 1;`), { timeout: 30000, what: "the answer" });
      await app.click('[data-action="download-data"]');
      await waitFor(async () => (await attr("[data-data-export]", "data-data-export")) === "done", { timeout: 30000, what: "the data export after the answer" });
      assert.equal(exportsIn(folder).length, 1);
      // Asked for twice: the refused export fetched the data too, and wrote none of it.
      assert.deepEqual(service.dataExport.exported, [record.id, record.id]);
      await app.click('[data-action="assistant-close"]');
    } finally {
      rmSync(script, { force: true });
      service.dataExport.reset();
    }
  });

  it("writes the product data into the product folder, and shows a busy service as such", async () => {
    const { folder, record } = product("with-data");
    const data = { tables: { orders: [{ id: 1, table: 4, item: "Latte" }] } };
    service.dataExport.set(record.id, data);
    await openYours(record);
    await app.click('[data-action="download-data"]');
    await waitFor(async () => (await attr("[data-data-export]", "data-data-export")) === "done", { timeout: 30000, what: "the data export" });
    const written = readdirSync(folder).filter((name) => /^nirab-veri-\d{4}-\d{2}-\d{2}-\d{4}\.json$/.test(name) && name !== "nirab-veri-2026-01-02-0304.json");
    assert.equal(written.length, 1);
    assert.deepEqual(JSON.parse(readFileSync(path.join(folder, written[0]), "utf8")), data);
    assert.equal(await textOf("[data-data-export]"), `Downloaded: ${written[0]} — we opened the folder.`);
    assert.deepEqual(service.dataExport.exported, [record.id]);

    service.queue("POST", "/api/backend/export", { status: 429, json: { error: "rate_limited" } });
    await app.click('[data-action="download-data"]');
    await waitFor(async () => (await attr("[data-data-export]", "data-data-export")) === "busy", { timeout: 30000, what: "the busy line" });
    assert.equal(await textOf("[data-data-export]"), "Too many requests right now; try again in a few minutes.");
  });
});

// The stop only sends the signal, and a stopped run holds its product until it has ended: a data
// download pressed right after "Stop" is written once the preview's run has gone. Here the sandbox
// cannot be made, so the preview runs outside it, and its development server lets SIGTERM pass:
// npm ends, and the server, which holds the run's output, goes when the runner kills what the run
// left, once that output has had its grace.
describe("a data download right after the preview was stopped", () => {
  let app;
  let service;
  let agent;
  let projects;

  before(async () => {
    service = await startFakeService({ token: serviceToken, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    app = await launchWorkspace({
      service,
      agent,
      settings: { sandboxProgram: "/nonexistent/no-such-bwrap" },
      env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8", ...fakeOpenerEnv(path.join(tmpdir(), `nirab-e2e-opener-${process.pid}.log`)) },
    });
    projects = path.join(app.profile.home, "NirabProjects");
    mkdirSync(projects, { recursive: true });
    await acceptPolicy(app);
    await signIn(app, serviceToken);
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-6000));
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  const attr = (selector, name) => app.run(`return document.querySelector(args[0])?.getAttribute(args[1]) ?? null;`, selector, name);
  const textOf = (selector) => app.run(`return document.querySelector(args[0])?.textContent ?? null;`, selector);

  it("writes the data, the preview read as stopping until its run has ended", async () => {
    const folder = path.join(projects, "previewed");
    cpSync(path.join(productFixtures, "live-shop"), folder, { recursive: true });
    const manifest = JSON.parse(readFileSync(path.join(folder, "package.json"), "utf8"));
    writeFileSync(path.join(folder, "package.json"), JSON.stringify({ ...manifest, scripts: { ...manifest.scripts, dev: "node dev.mjs" } }, null, 2));
    put(
      folder,
      "dev.mjs",
      'import { createServer } from "node:http";\n' +
        'const server = createServer((request, response) => response.end("shop"));\n' +
        'server.listen(0, "127.0.0.1", () => console.log("  Local:   http://127.0.0.1:" + server.address().port + "/"));\n' +
        'process.on("SIGTERM", () => console.log("  still serving"));\n',
    );
    put(folder, "node_modules/.package-lock.json", "{}\n");
    const record = cafeRecord(`previewed-${Date.now().toString(36)}`, folder);
    const data = { tables: { orders: [{ id: 7, table: 2, item: "Simit" }] } };
    service.dataExport.set(record.id, data);
    await openSavedRecord(app, record);
    await app.click('[data-tab="yours"]');
    await waitFor(() => app.execute(shown('[data-panel="yours"] [data-source-section]')), { what: "the Yours tab" });
    await app.click('[data-action="start-preview"]');
    await waitFor(async () => (await attr("[data-preview]", "data-preview")) === "running", { timeout: 60000, what: "the preview to run" });

    await app.click('[data-action="stop-preview"]');
    assert.equal(await attr("[data-preview]", "data-preview"), "stopping");
    assert.equal(await textOf('[data-preview="stopping"]'), "Stopping the preview…");
    await app.click('[data-action="download-data"]');
    await waitFor(async () => !["working", null].includes(await attr("[data-data-export]", "data-data-export")), { timeout: 30000, what: "the data export" });
    assert.equal(await attr("[data-data-export]", "data-data-export"), "done", await textOf("[data-data-export]"));
    const written = readdirSync(folder).filter((name) => /^nirab-veri-\d{4}-\d{2}-\d{2}-\d{4}\.json$/.test(name));
    assert.equal(written.length, 1);
    assert.deepEqual(JSON.parse(readFileSync(path.join(folder, written[0]), "utf8")), data);
    assert.equal(await attr("[data-preview]", "data-preview"), "idle");
    assert.deepEqual(service.dataExport.exported, [record.id]);
  });
});
