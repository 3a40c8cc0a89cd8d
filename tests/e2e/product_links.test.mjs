// Links a run left in a product folder, in the real window: the application's own reads and writes
// there never follow one, to another product or anywhere. An annotation and a data export saved
// at a name that is a link replace the link and leave what it pointed to; brand images copied
// into a public/assets that leads into another product are refused in the founder's words; the
// investor code snapshot and the papers read back at a product's opening never read another
// product's file swapped in for a listed one. Each beside its control in a folder without links.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, renameSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { buildDir, waitFor } from "./harness.mjs";
import { pngOf } from "./png.mjs";
import { acceptPolicy, fakeAgent, launchWorkspace, openSavedRecord, shown, signIn } from "./workspace_support.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const flipFolder = path.join(buildDir, "tests/flip_folder");
const token = "nrb_live_links_5e07";
const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };
const keystoreRecord = '{"alias":"upload","storePassword":"other-store-pass-4410"}\n';
const customers = '[{"email":"customer-4471@example.com","phone":"+90 555 0100"}]\n';

describe("links in a product folder", () => {
  let service;
  let agent;
  let app;
  let projects;

  // A fresh product folder with `files` (relative name to text).
  function product(name, files = {}) {
    const folder = path.join(projects, name);
    for (const [relative, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(folder, relative)), { recursive: true });
      writeFileSync(path.join(folder, relative), text);
    }
    mkdirSync(folder, { recursive: true });
    return folder;
  }

  // Runs `script` in the page while another process swaps `a` and `b` as fast as it can; the
  // swapping stops before the answer comes back, with `a` a plain file again.
  async function whileSwapping(a, b, script, ...args) {
    const flipper = spawn(flipFolder, [a, b], { stdio: "ignore" });
    try {
      return await app.runLong(script, ...args);
    } finally {
      flipper.kill("SIGKILL");
      await new Promise((resolve) => (flipper.exitCode !== null || flipper.signalCode !== null ? resolve() : flipper.once("exit", resolve)));
      // One more exchange, by hand, when it stopped with the two names swapped.
      if (lstatSync(a).isSymbolicLink()) {
        const aside = `${a}.aside`;
        renameSync(a, aside);
        renameSync(b, a);
        renameSync(aside, b);
      }
    }
  }

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    app = await launchWorkspace({ service, agent, env: english });
    await acceptPolicy(app);
    await signIn(app, token);
    projects = path.join(app.profile.home, "NirabProjects");
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  it("saves an annotation over a link at its name and leaves another product's keystore record alone", async () => {
    const other = product("signed", { "nirab-signing/keystore.json": keystoreRecord });
    const shop = product("annotated");
    const plain = product("annotated-plain");
    symlinkSync(path.join(other, "nirab-signing", "keystore.json"), path.join(shop, "nirab-annotation.png"));
    const image = pngOf(4, 4, () => [200, 40, 40]);
    const dataUrl = `data:image/png;base64,${image.toString("base64")}`;
    for (const folder of [shop, plain]) {
      const saved = await app.run("return window.__nirabTest.media.saveAnnotation(args[0], args[1]);", folder, dataUrl);
      assert.equal(saved, path.join(folder, "nirab-annotation.png"));
      assert.equal(lstatSync(saved).isFile(), true, folder);
      assert.deepEqual(readFileSync(saved), image, folder);
    }
    assert.equal(readFileSync(path.join(other, "nirab-signing", "keystore.json"), "utf8"), keystoreRecord);
  });

  it("writes a data export at the name it shows, never through a link there into the built site", async () => {
    const clientId = "p-links-export";
    service.dataExport.set(clientId, { tables: { users: JSON.parse(customers) } });
    const exportAt = (folder) =>
      app.run("return window.__nirabTest.exports.exportBackendData(args[0], args[1], () => new Date(args[2]));", clientId, folder, "2026-03-05T09:07:00");
    const plain = product("exported-plain");
    const name = await exportAt(plain);
    assert.match(name, /^nirab-veri-.*\.json$/);
    assert.match(readFileSync(path.join(plain, name), "utf8"), /customer-4471@example\.com/);

    const shop = product("exported", { "public/users.json": "[]\n" });
    symlinkSync("public/users.json", path.join(shop, name));
    assert.equal(await exportAt(shop), name);
    assert.equal(readFileSync(path.join(shop, "public", "users.json"), "utf8"), "[]\n");
    assert.equal(lstatSync(path.join(shop, name)).isFile(), true);
    assert.match(readFileSync(path.join(shop, name), "utf8"), /customer-4471@example\.com/);
  });

  it("refuses brand images for a public/assets that leads into another product, and says so", async () => {
    const pictures = path.join(app.profile.home, "Pictures");
    mkdirSync(pictures, { recursive: true });
    const logo = path.join(pictures, "Logo.png");
    writeFileSync(logo, pngOf(2, 2, () => [10, 20, 30]));
    const other = product("branded-other", { "public/users.json": customers });
    const shop = product("branded");
    symlinkSync(path.join(other, "public"), path.join(shop, "public"));
    const plain = product("branded-plain");

    const copied = await app.run("return window.__nirabTest.media.importImageAssets(args[0], [args[1]]);", plain, logo);
    assert.deepEqual(copied, ["/assets/logo.png"]);
    assert.deepEqual(readFileSync(path.join(plain, "public", "assets", "logo.png")), readFileSync(logo));

    const refused = await app.run(
      "try { await window.__nirabTest.media.importImageAssets(args[0], [args[1]]); return null; } catch (error) { return String(error); }",
      shop,
      logo,
    );
    assert.match(refused, /symbolic links \(os error 40\)/);
    assert.deepEqual(readdirSync(path.join(other, "public")), ["users.json"]);

    // The founder's own words in the panel.
    await openSavedRecord(app, { id: "p-links-brand", idea: "A shop", projectDir: shop, createdAt: Date.now(), testStatus: "pass", reviewVerdict: "clean" });
    await app.run("window.__nirabTest.media.scriptPicks([args[0]]);", logo);
    await app.click('[data-action="brand-assets"]');
    await waitFor(() => app.execute(shown('[data-brand-assets="idle"]')), { what: "the brand-asset panel" });
    await app.click('[data-action="assets-pick"]');
    await waitFor(() => app.execute(shown("[data-assets-error]")), { what: "the refusal", timeout: 20000 });
    assert.equal(
      await app.execute("return document.querySelector('[data-assets-error]').textContent;"),
      "A link in your product folder leads public/assets somewhere else, so nothing was copied there. Ask for a change that makes public/assets a plain folder, then try again.",
    );
    assert.deepEqual(readdirSync(path.join(other, "public")), ["users.json"]);
  });

  it("never puts another product's file in the investor code snapshot when a listed file is swapped for a link", async () => {
    const other = product("customers", { "exports/customers.json": customers });
    const shop = product("shared", { "src/App.tsx": "export default 1;\n", "src/list.ts": "export const list = [];\n" });
    symlinkSync("../../customers/exports/customers.json", path.join(shop, "src", "swapped.ts"));
    const texts = await whileSwapping(
      path.join(shop, "src", "list.ts"),
      path.join(shop, "src", "swapped.ts"),
      `const seen = [];
       for (let i = 0; i < 60; i++) {
         const snapshot = await window.__nirabTest.exports.collectCodeSnapshot(args[0]);
         seen.push(...snapshot.files.map((file) => file.content));
       }
       return seen;`,
      shop,
    );
    assert.ok(texts.includes("export default 1;\n"), "the snapshot was made");
    assert.deepEqual(texts.filter((text) => text.includes("customer-4471")), []);
    assert.equal(readFileSync(path.join(other, "exports", "customers.json"), "utf8"), customers);

    const control = await app.run("return window.__nirabTest.exports.collectCodeSnapshot(args[0]);", shop);
    assert.deepEqual(
      control.files.filter((file) => file.path.startsWith("src/")).map((file) => [file.path, file.content]),
      [["src/App.tsx", "export default 1;\n"], ["src/list.ts", "export const list = [];\n"]],
    );
  });

  it("reads back only the product's own paper when another product's file is swapped in for it", async () => {
    product("planned", { "private-plan.md": "# The other product's private plan\n" });
    const shop = product("papered", { "NIRAB-BUSINESS-CASE.md": "# Our own case\n" });
    symlinkSync("../planned/private-plan.md", path.join(shop, ".swapped.md"));
    const read = await whileSwapping(
      path.join(shop, "NIRAB-BUSINESS-CASE.md"),
      path.join(shop, ".swapped.md"),
      `const seen = [];
       for (let i = 0; i < 200; i++) seen.push((await window.__nirabTest.documents.readPapers(args[0])).business);
       return seen;`,
      shop,
    );
    assert.deepEqual(read.filter((text) => text !== null && text !== "# Our own case"), []);
    const control = await app.run("return (await window.__nirabTest.documents.readPapers(args[0])).business;", shop);
    assert.equal(control, "# Our own case");
    assert.equal(existsSync(path.join(shop, ".swapped.md")), true);
  });
});
