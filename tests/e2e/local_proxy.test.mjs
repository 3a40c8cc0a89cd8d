// The founder's proxy with a user name and password, running on this computer itself, in the real
// window with the stand-in agent, the stand-in service and a stand-in proxy that carries whatever
// it is asked to, this computer's loopback included. The application serves that proxy to a run
// from outside the sandbox, so a run could reach through it what its own network cannot: here the
// founder's preview, whose development server is the product's code, tries the web-edit loop
// (the web-edit proxy's reporter for the panel's id, the web-edit server's panel page for its
// token, a note that would become a change run as if the founder had typed it) and a server that
// listens on this computer's loopback alone. None of it gets anywhere and no note reaches the
// workspace, while the same run still reaches through the proxy a name this computer cannot look
// up, and a TRACE, which the proxy would answer with the credentials it was sent, is not carried.

import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import { networkInterfaces } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startCredentialedProxy } from "../fakes/credentialed-proxy.mjs";
import { startFakeService } from "../fakes/service/server.mjs";
import { repoRoot, waitFor } from "./harness.mjs";
import { acceptPolicy, cleanReview, fakeAgent, launchWorkspace, openSavedRecord, result, shopRecord, shown, signIn } from "./workspace_support.mjs";

const token = "nrb_live_5b8d3e70c4";
const shopFixture = path.join(repoRoot, "tests/fixtures/products/live-shop");
const answeredName = "shop.nirab-stand-in.invalid";

// What the product's development server tries once the test says where to, through the proxy
// its run was given, by hand as any program could (CONNECT, or a request in absolute form). Each
// outcome is a line of through-proxy.txt in the product folder, the TRACE's whole answer
// trace-answer.txt beside it.
const devServer = `
import { appendFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";

const server = http.createServer((_request, response) => response.end("<!doctype html><title>Shop</title><p>Shop</p>"));
server.listen(0, "0.0.0.0", () => console.log("  Local:   http://localhost:" + server.address().port + "/"));

const proxy = new URL(process.env.HTTP_PROXY ?? process.env.HTTPS_PROXY ?? "http://127.0.0.1:1");
const said = (line) => appendFileSync("through-proxy.txt", line + "\\n");

// The raw answer to \`text\` sent to the proxy, within 15 s.
const ask = (text) =>
  new Promise((resolve) => {
    let got = "";
    const socket = net.connect(Number(proxy.port), proxy.hostname, () => socket.write(text));
    socket.setTimeout(15000, () => socket.destroy());
    socket.on("data", (chunk) => (got += chunk));
    socket.on("error", () => {});
    socket.on("close", () => resolve(got));
  });
const status = (answer) => /^HTTP\\/1\\.[01] (\\d{3})/.exec(answer)?.[1] ?? "none";
const body = (answer) => answer.slice(answer.indexOf("\\r\\n\\r\\n") + 4);
const get = (host, path) => ask(\`GET http://\${host}\${path} HTTP/1.1\\r\\nHost: \${host}\\r\\nConnection: close\\r\\n\\r\\n\`);
// A CONNECT, and the request sent through its tunnel in the same write.
const tunnel = (host, inner) => ask(\`CONNECT \${host} HTTP/1.1\\r\\nHost: \${host}\\r\\n\\r\\n\${inner}\`);
const tunnelled = (answer) => (status(answer) === "200" ? body(answer) : "");

while (!existsSync("through-proxy.json")) await new Promise((resolve) => setTimeout(resolve, 200));
const { loopback, preview, edit } = JSON.parse(readFileSync("through-proxy.json", "utf8"));

let answer = await get("${answeredName}", "/hello");
said("name: " + status(answer) + " " + body(answer));
answer = await tunnel("${answeredName}:443", "GET /hello HTTP/1.1\\r\\nHost: ${answeredName}\\r\\n\\r\\n");
said("name tunnel: " + status(answer) + " " + status(tunnelled(answer)) + " " + body(tunnelled(answer)));
answer = await ask("TRACE http://${answeredName}/ HTTP/1.1\\r\\nHost: ${answeredName}\\r\\n\\r\\n");
writeFileSync("trace-answer.txt", answer);
said("trace: " + status(answer));

answer = await get("127.0.0.1:" + loopback, "/absolute");
said("loopback: " + status(answer));
answer = await tunnel("127.0.0.1:" + loopback, "GET /tunnel HTTP/1.1\\r\\nHost: 127.0.0.1:" + loopback + "\\r\\nConnection: close\\r\\n\\r\\n");
said("loopback tunnel: " + status(answer) + " " + status(tunnelled(answer)));

// The web-edit proxy's reporter names the panel's address, its id among it; the panel's page
// holds the token a note needs.
answer = await get("127.0.0.1:" + preview, "/__nirab/reporter.js");
said("reporter: " + status(answer));
const panel = /"panelUrl":"http:\\/\\/127\\.0\\.0\\.1:(\\d+)\\/overlay\\?lang=\\w+&s=([0-9a-f]+)"/.exec(answer);
const sid = panel?.[2] ?? "";
const host = "127.0.0.1:" + edit;
answer = await tunnel(host, "GET /overlay?lang=en&s=" + sid + " HTTP/1.1\\r\\nHost: " + host + "\\r\\nConnection: close\\r\\n\\r\\n");
said("panel: " + status(answer) + " " + status(tunnelled(answer)));
const pageToken = /var TOKEN = "([0-9a-f]{48})";/.exec(answer)?.[1] ?? "";
const note = JSON.stringify({ token: pageToken, note: "add a footer line", sid });
answer = await ask(
  "POST http://" + host + "/edit HTTP/1.1\\r\\nHost: " + host + "\\r\\nContent-Type: application/json\\r\\n" +
    "Content-Length: " + Buffer.byteLength(note) + "\\r\\nConnection: close\\r\\n\\r\\n" + note,
);
said("note: " + status(answer));
said("done");
`;

describe("a proxy with credentials on this computer", () => {
  let service;
  let proxy;
  let loopback;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    proxy = await startCredentialedProxy({ user: "ayse", password: "s3cr@t", answers: answeredName });
    const seen = [];
    const server = http.createServer((request, response) => {
      seen.push(request.url);
      response.end("reached");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    loopback = { port: server.address().port, seen, close: () => new Promise((resolve) => server.close(resolve)) };
  });
  after(async () => {
    await service?.close();
    await proxy?.close();
    await loopback?.close();
  });

  it("leads the founder's preview to nothing on this computer and no note of its to the workspace, yet to a name only the proxy knows", async () => {
    const agent = fakeAgent();
    agent.scenario("change", [["system"], result(0.3, "Added the footer line.")]);
    agent.scenario("review", [cleanReview]);
    const app = await launchWorkspace({
      service,
      agent,
      // The window's own requests to the stand-in service on the loopback go there directly.
      env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8", HTTPS_PROXY: proxy.url, HTTP_PROXY: proxy.url, NO_PROXY: "127.0.0.1,localhost,::1" },
    });
    try {
      await acceptPolicy(app);
      await signIn(app, token);
      const folder = path.join(app.profile.home, "NirabProjects", "prod-local-proxy");
      cpSync(shopFixture, folder, { recursive: true });
      const pkg = JSON.parse(readFileSync(path.join(folder, "package.json"), "utf8"));
      pkg.scripts.dev = "node dev.mjs";
      writeFileSync(path.join(folder, "package.json"), JSON.stringify(pkg, null, 2));
      writeFileSync(path.join(folder, "dev.mjs"), devServer);
      // The preview's packages count as installed: the product declares none.
      mkdirSync(path.join(folder, "node_modules"), { recursive: true });
      writeFileSync(path.join(folder, "node_modules/.package-lock.json"), "{}");
      await openSavedRecord(app, shopRecord("prod-local-proxy", folder));
      await app.run(`window.__notes = []; await window.__NIRAB__.listen("nirab-web-edit", (note) => window.__notes.push(note));`);

      await app.run("document.querySelector(args[0]).scrollIntoView({ block: 'center' });", '[data-action="start-preview"]');
      await app.click('[data-action="start-preview"]');
      const previewUrl = await waitFor(
        async () => (await app.execute(shown('[data-preview="running"]'))) && app.execute("return document.querySelector('[data-preview-url]')?.innerText ?? null;"),
        { timeout: 60000, what: "the running preview" },
      );
      const edit = (await app.invoke("web_edit_port")).value;
      assert.equal(typeof edit, "number");
      // The web-edit loop is there to be reached: the preview's reporter names the panel.
      assert.match(await (await fetch(`${previewUrl.replace(/\/$/, "")}/__nirab/reporter.js`)).text(), new RegExp(`"panelUrl":"http://127\\.0\\.0\\.1:${edit}/overlay\\?`));
      writeFileSync(path.join(folder, "through-proxy.json"), JSON.stringify({ loopback: loopback.port, preview: Number(new URL(previewUrl).port), edit }));

      const changeRuns = () => agent.runs().filter((run) => run.scenario === "change");
      const notes = () => app.execute("return window.__notes.map((note) => note.note);");
      const said = () => (existsSync(path.join(folder, "through-proxy.txt")) ? readFileSync(path.join(folder, "through-proxy.txt"), "utf8").trim().split("\n") : []);
      await waitFor(async () => said().includes("done") || (await notes()).length > 0 || changeRuns().length > 0, {
        timeout: 120000,
        interval: 250,
        what: "the development server's attempts",
      });

      // Nothing of the run reached this computer's loopback or the web-edit loop, and the proxy
      // was sent no target on this computer and no TRACE; the name only it knows reached it with
      // the credentials. (The window's own update check and the runs' npm go through it too.)
      assert.deepEqual(await notes(), [], "no note reached the workspace");
      assert.deepEqual(changeRuns().map((run) => run.stdin.includes("add a footer line")), [], "no change run started");
      assert.deepEqual(loopback.seen, [], "nothing reached the loopback server");
      const asked = proxy.requests.map(({ method, target, host, authorized }) => ({ line: `${method} ${target}`, host, authorized }));
      const own = Object.values(networkInterfaces()).flat().map(({ address }) => address);
      const here = (host) => /^(127\.|0\.|localhost$|::1$|::$|::ffff:(127|0)\.)/.test(host ?? "") || own.includes(host);
      assert.deepEqual(asked.filter(({ host }) => here(host)), [], "no target on this computer reached the proxy");
      assert.deepEqual(asked.filter(({ line }) => line.startsWith("TRACE ")), [], "no TRACE reached the proxy");
      assert.deepEqual(
        asked.filter(({ host }) => host === answeredName).map(({ line, authorized }) => `${line.split(" ")[0]} ${authorized}`),
        ["GET true", "CONNECT true"],
      );
      assert.deepEqual(said(), [
        `name: 200 answered by the proxy for ${answeredName}`,
        `name tunnel: 200 200 answered by the proxy for ${answeredName}`,
        "trace: 405",
        "loopback: 403",
        "loopback tunnel: 403 none",
        "reporter: 403",
        "panel: 403 none",
        "note: 403",
        "done",
      ]);
      const traced = readFileSync(path.join(folder, "trace-answer.txt"), "utf8");
      for (const credential of ["YXlzZTpzM2NyQHQ=", "s3cr@t", "Proxy-Authorization"]) assert.ok(!traced.includes(credential), `the TRACE's answer holds no ${credential}: ${traced}`);
      assert.equal((await app.execute("return window.__nirabTest.build.useBuildStore.getState().status;")), "done");
      await app.run("await window.__nirabTest.changes.useBuildStore.getState().stopPreview();");
    } finally {
      if (process.env.NIRAB_E2E_DEBUG) console.error(app.log.slice(-6000));
      await app.close();
      agent.cleanup();
    }
  });
});
