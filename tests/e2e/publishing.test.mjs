// Publishing in the real window against the stand-in service: the product's real `npm run build`,
// the upload of dist (compared byte for byte with what the service stored), the live address, the
// late verification and its generation, and the reconciliation before the build, whose probes
// reach a stand-in REST backend through the native probe.

import assert from "node:assert/strict";
import { cpSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchApp, repoRoot, sleep, waitFor } from "./harness.mjs";
import { startFakeRestBackend } from "../fakes/rest-backend.mjs";
import { startFakeService } from "../fakes/service/server.mjs";
import { shopRecord } from "./workspace_support.mjs";

const token = "nrb_live_4c1e9a7b2d";
const shopFixture = path.join(repoRoot, "tests/fixtures/products/live-shop");

function filesUnder(folder, prefix = "") {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const relative = prefix ? `${prefix}/${entry.name}` : entry.name;
    return entry.isDirectory() ? filesUnder(path.join(folder, entry.name), relative) : [relative];
  });
}

describe("publishing in the window", () => {
  let app;
  let service;
  let projects;
  let serial = 0;

  function product({ env } = {}) {
    serial += 1;
    const id = `prod-${serial}-${Date.now().toString(36)}`;
    const folder = path.join(projects, `shop-${serial}`);
    cpSync(shopFixture, folder, { recursive: true });
    if (env) writeFileSync(path.join(folder, ".env.local"), `VITE_SUPABASE_URL=${env.url}\nVITE_SUPABASE_ANON_KEY=${env.anonKey}\n`);
    const record = shopRecord(id, folder, { hasBackend: Boolean(env) });
    return { id, folder, record };
  }

  const open = (record) =>
    app.run(
      `const c = window.__nirabTest.changes;
       c.useProjectsStore.getState().add(args[0]);
       c.useBuildStore.getState().openSaved(args[0]);`,
      record,
    );

  const deployState = () =>
    app.run(`
      const s = window.__nirabTest.changes.useBuildStore.getState();
      return { deployStatus: s.deployStatus, deployUrl: s.deployUrl, deployWarning: s.deployWarning, deployError: s.deployError };
    `);

  const publish = async (slug = null, options = {}) => {
    await app.runLong("await window.__nirabTest.changes.useBuildStore.getState().publish(args[0], args[1]);", slug, options);
    return deployState();
  };

  const savedRecord = (id) =>
    app.run("return window.__nirabTest.changes.useProjectsStore.getState().projects.find((p) => p.id === args[0]) ?? null;", id);

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    app = await launchApp({
      settings: { serviceBaseUrl: service.url },
      env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8" },
      timeout: 120000,
    });
    projects = path.join(app.profile.home, "NirabProjects");
    mkdirSync(projects, { recursive: true });
    if (process.env.NIRAB_E2E_DEBUG) console.error("application pid", await app.pid());
    assert.deepEqual(await app.invoke("nirab_token_set", { token }), { ok: true, value: null });
    await app.run("await window.__nirabTest.account.hydrateCredentials();");
  });
  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-6000));
    await app?.close();
    await service?.close();
  });

  it("builds the product, uploads dist, shows the live address, and the service holds exactly dist", async () => {
    const { id, folder, record } = product();
    await open(record);
    const slug = await app.runLong("return await window.__nirabTest.changes.slugFromTitle(args[0], args[1]);", folder, record.idea);
    assert.equal(slug, "bir-giyim-dukkani");
    const state = await publish("moda-dukkani");
    assert.deepEqual(state, { deployStatus: "done", deployUrl: "https://moda-dukkani.nirab.test", deployWarning: null, deployError: null });

    const site = service.deploy.site(id);
    const dist = path.join(folder, "dist");
    const expected = filesUnder(dist).sort();
    assert.deepEqual([...site.files.keys()].sort(), expected);
    for (const file of expected) assert.ok(site.files.get(file).equals(readFileSync(path.join(dist, file))), `${file} differs`);
    assert.equal(site.files.get("assets/img/logo.bin").length, 70_001);
    const saved = await savedRecord(id);
    assert.equal(saved.deployUrl, "https://moda-dukkani.nirab.test");
    assert.equal(saved.deployStale, false);

    const upload = service.requests.find((r) => r.method === "POST" && r.path === "/api/deploy");
    const body = JSON.parse(upload.body);
    assert.equal(body.slug, "moda-dukkani");
    assert.equal(body.idea, record.idea);
    assert.equal("anonymous" in body, false);
  });

  it("shows the first warning by precedence, and fails visibly with the service's code", async () => {
    const { record } = product();
    await open(record);
    service.deploy.warnings = ["email_setup_unverified", "auth_config_failed", "something_else"];
    assert.equal((await publish()).deployWarning, "authConfig");
    service.deploy.warnings = [];
    service.deploy.failNext = { status: 413, error: "Payload Too Large" };
    const failed = await publish();
    assert.equal(failed.deployStatus, "error");
    assert.equal(failed.deployError, "too-large");
    assert.match(failed.deployUrl, /^https:\/\/site-\d+\.nirab\.test$/);
  });

  it("turns a soft warning into the data-path one, but not with a verdict that arrives after a republish", async () => {
    const { record } = product();
    await open(record);
    service.deploy.warnings = ["email_delivery_down"];
    service.deploy.verifications.push({ delayMs: 0, warnings: ["data_path_broken"] });
    await publish();
    await waitFor(async () => (await deployState()).deployWarning === "dataPath", { what: "the data-path warning" });

    const verifications = () => service.requests.filter((r) => r.method === "POST" && r.path === "/api/deploy/verify").length;
    const before = verifications();
    service.deploy.verifications.push({ delayMs: 2500, warnings: ["data_path_broken"] }, { delayMs: 0, warnings: [] });
    assert.equal((await publish()).deployWarning, "emailDown");
    assert.equal((await publish()).deployWarning, "emailDown");
    await waitFor(() => verifications() === before + 2, { what: "both verifications" });
    await sleep(3500);
    assert.equal((await deployState()).deployWarning, "emailDown");
  });

  it("stops at the quality gate, and publishes anyway when forced", async () => {
    const { id, record } = product();
    await open({ ...record, testStatus: "fail", hasBackend: true });
    await publish();
    assert.equal(await app.run("return window.__nirabTest.changes.useBuildStore.getState().shipGateAsk;"), "test");
    assert.equal(service.deploy.site(id), null);
    assert.equal((await publish(null, { force: true })).deployStatus, "done");
    assert.equal((await savedRecord(id)).shipGateOverride, "test");
  });

  it("points .env.local at the managed backend before the build when the product's own backend is empty", async () => {
    const managed = await startFakeRestBackend({ otherwise: "exists" });
    const stale = await startFakeRestBackend({ otherwise: "missing" });
    try {
      const { id, folder, record } = product({ env: { url: stale.url, anonKey: "stale-key" } });
      service.route("GET", "/api/backend/schema-status", () => ({ json: { managedUrl: managed.url, anonKey: "managed-key", tables: ["app_error_logs", "notes", "orders"] } }));
      await open(record);
      assert.equal((await publish()).deployStatus, "done");

      // A backend that stays empty is asked again, eight passes in all, the error-log table first.
      const tables = stale.requests.map((r) => r.table);
      assert.equal(tables.length, 24);
      for (const table of ["app_error_logs", "notes", "orders"]) assert.equal(tables.filter((t) => t === table).length, 8);
      for (const probe of stale.requests) {
        assert.equal(probe.query, "?limit=0");
        assert.equal(probe.apikey, "stale-key");
        assert.equal(probe.authorization, "Bearer stale-key");
      }
      assert.equal(readFileSync(path.join(folder, ".env.local"), "utf8"), `VITE_SUPABASE_URL=${managed.url}\nVITE_SUPABASE_ANON_KEY=managed-key\n`);
      assert.equal(service.deploy.site(id).files.get("env.txt").toString(), `${managed.url}\n`);
      assert.equal(managed.requests.length, 0);
    } finally {
      service.reset();
      await managed.close();
      await stale.close();
    }
  });

  it("probes each table natively with the answers a REST backend gives", async () => {
    const rest = await startFakeRestBackend({
      tables: { a: "exists", b: "missing", c: "forbidden", d: "pgrst", e: "plain404", f: "error", g: "hang" },
    });
    try {
      const started = Date.now();
      const answers = await app.runLong(
        `const probe = window.__nirabTest.changes.probeTable;
         const tables = ["a", "b", "c", "d", "e", "f", "g"];
         return Object.fromEntries(await Promise.all(tables.map(async (t) => [t, await probe(args[0], "k", t)])));`,
        rest.url,
      );
      assert.deepEqual(answers, { a: "exists", b: "missing", c: "exists", d: "exists", e: "unknown", f: "unknown", g: "unknown" });
      const took = Date.now() - started;
      assert.ok(took >= 11500 && took < 30000, `the hanging probe gave up after ${took} ms`);
    } finally {
      await rest.close();
    }
  });
});
