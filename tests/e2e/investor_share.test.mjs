// The investor share in the real window, against the stand-in service with the founder network on:
// a founder package made by the fake agent goes to an investor for seven days with the code, whose
// snapshot leaves the signing material, every env, key and credential file and every quoted
// password behind, and whose package text has its passwords blanked (off the page's thread, long
// lines as quickly as short ones); the list shows the share and a revocation reaches the service.

import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startFakeService } from "../fakes/service/server.mjs";
import { makeProfile, waitFor } from "./harness.mjs";
import { acceptPolicy, builtRecord, fakeAgent, launchWorkspace, openInvestorZone, openSavedRecord, productFixtures, shown, signIn, typeInto } from "./workspace_support.mjs";

const token = "nrb_live_share_4c92";
const tab = "\t";
const idea = "A café order board: guests order from their table and the café sees every order on one screen";
const packagePassword = "pkg-db-pass-6620";
const businessCase = `## Problem\n\nCafés lose orders at busy tables.\n\nOrders live in postgres://cafe:${packagePassword}@db.example.com/orders.`;

// What must never leave the machine, each planted where a product keeps it.
const secrets = {
  signingJson: "sign-pass-881",
  keyProperties: "prop-pass-4410",
  keystore: "KEYSTORE-BYTES-5108",
  env: "env-service-role-7731",
  envLocal: "env-local-anon-2290",
  quoted: "quoted pass 9902",
  store: "store pass 6613",
  bare: "bare-pass-3317",
  package: packagePassword,
  shortName: "db-pass-5521",
  mailPass: "mail-pass-7710",
  slackHook: "T0CAFE77/B0ORDERS9/cafeHook4471cafeHook4471",
  sendgrid: "SG.cafeMailKey4471cafeMail.cafeMailKey4471cafeMailKey4471cafeMailKey44",
};
// Secret-bearing files by their names alone, in any letter case.
const secretFiles = [
  ".ENV", ".env-backup", ".envrc", "prod.env", "id_rsa", "certs/server.key", "certs/private.pem", "deploy_key",
  "config/service-account.json", "certs/signing.asc", ".npmrc", ".netrc", ".git-credentials", ".pgpass",
];
secretFiles.forEach((file, at) => (secrets[`file ${file}`] = `planted-value-${at}`));

function plant(folder) {
  const put = (relative, text) => {
    mkdirSync(path.dirname(path.join(folder, relative)), { recursive: true });
    writeFileSync(path.join(folder, relative), text);
  };
  put("nirab-signing/keystore.json", JSON.stringify({ storePassword: secrets.signingJson, alias: "upload" }) + "\n");
  put("nirab-signing/upload-key.jks", `${secrets.keystore}\n`);
  put("android/key.properties", `storePassword=${secrets.keyProperties}\nkeyPassword=${secrets.keyProperties}\nstoreFile=../nirab-signing/upload-key.jks\n`);
  put("android/app/release.keystore", `${secrets.keystore}\n`);
  put(".env", `SUPABASE_SERVICE_ROLE=${secrets.env}\n`);
  put(".env.local", `VITE_SUPABASE_ANON=${secrets.envLocal}\n`);
  put("src/config.json", JSON.stringify({ db: { password: secrets.quoted, storePassword: secrets.store }, name: "Kafe" }, null, 2) + "\n");
  put("src/settings.js", `export const settings = { menu: "daily" };\n// DB_PASSWORD=${secrets.bare}\n`);
  put(
    "src/mail.js",
    [
      `const DB_PASS = "${secrets.shortName}";`,
      `export const transport = { auth: { user: "orders@kafe.example", pass: "${secrets.mailPass}" } };`,
      `export const alerts = "https://hooks.slack.com/services/${secrets.slackHook}";`,
      `export const mailKey = "${secrets.sendgrid}";`,
    ].join("\n") + "\n",
  );
  for (const file of secretFiles) put(file, `${secrets[`file ${file}`]}\n`);
  for (const [file, text] of Object.entries(longLineFiles)) put(file, text);
}

// Settings files of a product's own, each a line of 99 000 blanks inside a setting's value: read
// as quickly as any other file, on the redaction's own thread.
const longBlanks = " ".repeat(99_000);
const longLineFiles = {
  "config/a.ini": `name=a${longBlanks}b\n`,
  "config/b.ini": `smtp_pwd=long${longBlanks}pass\n`,
  "config/c.ini": `DB_PASS=long${longBlanks}pass\n`,
};
const longLinesSent = {
  "config/a.ini": `name=a${longBlanks}b\n`,
  "config/b.ini": "smtp_pwd=[redacted]\n",
  "config/c.ini": "DB_PASS=[redacted]\n",
};

describe("the investor share", () => {
  let app;
  let service;
  let agent;
  let profile;
  let folder;

  const shownNow = (selector) => app.execute(shown(selector));
  const text = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`);

  before(async () => {
    agent = fakeAgent();
    const answer = path.join(agent.control, "business-result.json");
    writeFileSync(answer, JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 3, result: businessCase, total_cost_usd: 0.1 }) + "\n");
    writeFileSync(path.join(agent.control, "scripts", "business"), ["outfile", answer].join(tab) + "\n");
    writeFileSync(path.join(agent.control, "routes"), ["business", "Write a business-case document"].join(tab) + "\n");
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: true } });
    profile = makeProfile("nirab-e2e-share-");
    app = await launchWorkspace({ service, agent, profile, env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8" } });
    await acceptPolicy(app);
    await signIn(app, token);

    folder = path.join(profile.home, "NirabProjects", "Kafe Paylaşım");
    cpSync(path.join(productFixtures, "live-shop"), folder, { recursive: true });
    plant(folder);
    // Papers an earlier simulation and pricing run left in the folder.
    for (const paper of ["NIRAB-INVESTOR-SIMULATION.json", "NIRAB-PRICING.json"]) cpSync(path.join(productFixtures, "papered-shop", paper), path.join(folder, paper));
    const record = builtRecord(`share-${Date.now().toString(36)}`, folder, { idea });
    await openSavedRecord(app, record);
    await app.click('[data-tab="yours"]');
    await openInvestorZone(app);
    await waitFor(() => shownNow('[data-investor-zone] [data-action="founderPackage-create"]'), { what: "the founder package's line" });
    await app.click('[data-investor-zone] [data-action="founderPackage-create"]');
    await waitFor(() => shownNow('[data-action="founderPackage-share"]'), { timeout: 90000, what: "the ready founder package" });
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-6000));
    await app?.close();
    await service?.close();
    agent?.cleanup();
    profile?.cleanup?.();
  });

  it("shares the package with the typed address for seven days with a snapshot that holds no secret", async () => {
    // A share made earlier whose time ran out.
    service.network.grants.push({ id: "g-old", slug: "old-share", investor_email: null, scope: "dd", expires_at: "2026-01-01T00:00:00.000Z", revoked_at: null, view_count: 4 });
    await app.click('[data-action="founderPackage-share"]');
    await waitFor(() => shownNow('[data-investor-grants="listed"]'), { timeout: 20000, what: "the list of shares" });
    assert.equal(await app.execute("return document.querySelector('[data-grant=\"old-share\"]').dataset.grantStatus;"), "expired");
    assert.match(await text('[data-grant="old-share"]'), /Public link.*Expired · 4 views/);
    assert.ok(await shownNow('[data-grant="old-share"] [data-action="investor-revoke"]'));

    await typeInto(app, "[data-investor-email]", " ayse@fund.example ");
    await app.click('[data-ttl="7"]');
    await app.click("[data-investor-code]");
    await app.click('[data-action="investor-create"]');
    await waitFor(() => shownNow('[data-investor-share="created"]'), { timeout: 30000, what: "the created share" });

    const sent = JSON.parse(service.calls("POST", "/api/investor/grants").at(-1).body);
    assert.equal(sent.ttlDays, 7);
    assert.equal(sent.investorEmail, "ayse@fund.example");
    assert.equal(sent.scope, "dd_code");
    assert.equal(sent.lang, "en");
    assert.equal(sent.title, idea.slice(0, 120));
    assert.ok(sent.markdown.startsWith("# Founder Package\n"));
    assert.ok(sent.markdown.includes("Cafés lose orders at busy tables."));
    assert.ok(sent.markdown.includes("postgres://cafe:[redacted]@db.example.com/orders."));

    const paths = sent.code.files.map((file) => file.path);
    assert.deepEqual(
      paths.filter((name) => /(^|\/)nirab-signing\/|^android\/key\.properties$|\.(jks|keystore)$|(^|\/)\.env/.test(name)),
      [],
    );
    for (const expected of ["package.json", "src/app.js", "src/config.json", "src/settings.js", "src/mail.js"]) assert.ok(paths.includes(expected), expected);
    assert.deepEqual(paths.filter((name) => secretFiles.includes(name)), []);
    // The application's own papers stay home: those the window wrote for this package, and those
    // left by earlier runs. The product's spec and changelog go with its code.
    const papers = ["NIRAB-BUSINESS-CASE.md", "NIRAB-DUE-DILIGENCE.md", "NIRAB-FOUNDER-PACKAGE.md", ".nirab/papers.json", "NIRAB-INVESTOR-SIMULATION.json", "NIRAB-PRICING.json"];
    for (const paper of papers) assert.ok(existsSync(path.join(folder, paper)), `${paper} in the product folder`);
    assert.deepEqual(paths.filter((name) => papers.includes(name) || name.startsWith(".nirab")), []);
    assert.ok(paths.includes("NIRAB-SPEC.md") && paths.includes("NIRAB-CHANGELOG.md"), paths.join(", "));
    assert.equal(sent.code.fileCount, paths.length);
    assert.equal(sent.code.truncated, false);
    const everything = JSON.stringify(sent);
    for (const [name, value] of Object.entries(secrets)) assert.equal(everything.includes(value), false, name);
    const config = sent.code.files.find((file) => file.path === "src/config.json").content;
    assert.match(config, /"password": "\[redacted\]"/);
    assert.match(config, /"storePassword": "\[redacted\]"/);
    assert.match(sent.code.files.find((file) => file.path === "src/settings.js").content, /DB_PASSWORD=\[redacted\]/);
    for (const [file, text] of Object.entries(longLinesSent)) assert.equal(sent.code.files.find((sentFile) => sentFile.path === file)?.content, text, file);
    assert.equal(await app.run("return window.__nirabTest.exports.lastRedactionThread();"), "worker");

    const grant = service.network.grants.at(-1);
    assert.equal(await text("[data-investor-url]"), `${service.url}/i/${grant.slug}`);
    assert.ok(await shownNow("[data-investor-emailed]"));
    assert.equal(await app.execute("return document.querySelector('[data-investor-email]').value;"), "");
    const expires = Date.parse(grant.expires_at) - Date.now();
    assert.ok(expires > 6.9 * 86_400_000 && expires <= 7 * 86_400_000, grant.expires_at);

    await waitFor(() => shownNow(`[data-grant="${grant.slug}"]`), { what: "the new share in the list" });
    assert.equal(await app.execute(`return document.querySelector('[data-grant="${grant.slug}"]').dataset.grantStatus;`), "active");
    assert.match(await text(`[data-grant="${grant.slug}"]`), /ayse@fund\.example\+code.*Active · 0 views/);
  });

  it("revokes the share at the service and lists it as revoked", async () => {
    const grant = service.network.grants.at(-1);
    await app.click(`[data-grant="${grant.slug}"] [data-action="investor-revoke"]`);
    await waitFor(() => app.execute(`return document.querySelector('[data-grant="${grant.slug}"]')?.dataset.grantStatus === "revoked";`), {
      timeout: 20000,
      what: "the revoked share",
    });
    assert.equal(service.calls("DELETE", "/api/investor/grants").at(-1).query, `?slug=${grant.slug}`);
    assert.ok(grant.revoked_at);
    assert.equal(await shownNow(`[data-grant="${grant.slug}"] [data-action="investor-revoke"]`), false);
    assert.match(await text(`[data-grant="${grant.slug}"]`), /Revoked/);
    // The other share stays as it was.
    assert.equal(await app.execute("return document.querySelector('[data-grant=\"old-share\"]').dataset.grantStatus;"), "expired");
  });
});
