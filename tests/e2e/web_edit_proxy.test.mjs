// The web-edit proxy against a fixture development server: it prints its address, serves the
// product with the reporter in it (live-reload WebSocket included), frames the edit server's
// panel beside it, and a click on the product while marking becomes a mark in the panel. It
// listens on the port it is given where that one is free. It answers only requests addressed to
// its own loopback address, and only the proxied product's pages may load the reporter.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import net from "node:net";
import { waitFor } from "./harness.mjs";
import { launchChromium, proxyScript, startDevServer, startEditServer, startProxy } from "./web_edit_support.mjs";

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

test("the printed address serves the product with the reporter, everything else unchanged", async () => {
  const dev = await startDevServer();
  const proxy = await startProxy(dev.url, 4567, "en", "ab12");
  try {
    assert.match(proxy.output, /^NIRAB_PROXY_URL=http:\/\/127\.0\.0\.1:\d+\n$/);
    const page = await fetch(proxy.url + "/", { headers: { accept: "text/html" } });
    assert.equal(page.status, 200);
    const html = await page.text();
    assert.match(html, /<script src="\/__nirab\/reporter\.js" defer><\/script><\/head>/);
    assert.match(html, /<button id="cta" class="primary big">Sign up<\/button>/);
    assert.equal(Number(page.headers.get("content-length")), Buffer.byteLength(html));
    // The development server sees its own address, not the proxy's.
    assert.deepEqual(new Set(dev.hosts), new Set([dev.host]));

    const packed = await (await fetch(proxy.url + "/compressed", { headers: { accept: "text/html" } })).text();
    assert.equal(packed, '<html><body><p>packed</p><script src="/__nirab/reporter.js" defer></script></body></html>');

    const data = await fetch(proxy.url + "/data.json");
    assert.equal(await data.text(), '{"ok":true}');
    const missing = await fetch(proxy.url + "/nothing");
    assert.equal(missing.status, 404);
    assert.equal(await missing.text(), "no such file");

    const reporter = await fetch(proxy.url + "/__nirab/reporter.js");
    assert.match(reporter.headers.get("content-type"), /^text\/javascript/);
    assert.equal(reporter.headers.get("cross-origin-resource-policy"), "same-origin");
    assert.match(await reporter.text(), /"panelUrl":"http:\/\/127\.0\.0\.1:4567\/overlay\?lang=en&s=ab12"/);
  } finally {
    proxy.stop();
    await dev.stop();
  }
});

test("a click on the product while marking reaches the framed panel as a mark", async () => {
  const edit = await startEditServer();
  const dev = await startDevServer();
  const sid = await edit.openPanel("/home/f/NirabProjects/shop");
  const proxy = await startProxy(dev.url, edit.port, "en", sid);
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 700 } });
    await page.goto(proxy.url + "/");
    const panel = await waitFor(() => page.frames().find((frame) => frame.url().startsWith(edit.origin)), { what: "the panel frame" });
    assert.equal(panel.url(), `${edit.origin}/overlay?lang=en&s=${sid}`);
    await panel.waitForSelector("#mk");
    assert.equal(await panel.textContent("h1"), "Nirab — Edit");

    // The live-reload channel goes through the proxy to the development server.
    const echo = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const socket = new WebSocket(`ws://${location.host}/hmr`);
          socket.onopen = () => socket.send("ping");
          socket.onmessage = (event) => resolve(event.data);
          socket.onerror = () => reject(new Error("websocket failed"));
        }),
    );
    assert.equal(echo, "echo:ping");

    // Not marking: the product gets its click.
    await page.click("#cta");
    assert.equal(await page.evaluate(() => window.__clicks), 1);

    await panel.click("#mk");
    await page.click("#cta");
    await panel.waitForSelector("#marks .mark");
    assert.equal(await panel.textContent("#marks .mark .ml"), "Mark 1 (<button> #cta, text: Sign up)");
    assert.equal(await page.evaluate(() => window.__clicks), 1, "while marking the product does not see the click");
    await page.click("li.pick");
    await waitFor(async () => (await panel.locator("#marks .mark").count()) === 2, { what: "the second mark" });

    await panel.locator("#marks .mark textarea").first().fill("bigger");
    await panel.locator("#marks .mark textarea").nth(1).fill("bold");
    await panel.click("#send");
    const note = await edit.nextNote();
    assert.equal(
      note.note,
      "Marked elements (on the live product):\n" +
        "- Mark 1 (<button> #cta, text: Sign up): bigger\n" +
        "- Mark 2 (<li> body > main > ul > li.pick:nth-of-type(2), text: Second item): bold",
    );
    assert.equal(note.project, "/home/f/NirabProjects/shop");
    edit.ack(note.id, "accepted");
    await waitFor(async () => (await panel.textContent("#s")) === "Sent. See progress on the desktop.", { what: "the accepted text" });

    // Accepted: the panel switched marking off, so the product gets its clicks again.
    await page.click("#cta");
    assert.equal(await page.evaluate(() => window.__clicks), 2);

    // Hiding the panel switches marking off in it.
    await panel.click("#mk");
    await page.click("text=Hide edit panel");
    assert.equal(await page.isVisible("iframe[data-nirab-reporter]"), false);
    await waitFor(async () => (await panel.textContent("#mk")) === "🖍 Start marking", { what: "marking off" });
    await page.click("#cta");
    assert.equal(await page.evaluate(() => window.__clicks), 3);
    await page.click("text=Edit panel");
    assert.equal(await page.isVisible("iframe[data-nirab-reporter]"), true);
  } finally {
    proxy.stop();
    await dev.stop();
    await edit.stop();
  }
});

test("a development server that is down gives a clear gateway error; bad arguments end the proxy", async () => {
  const dev = await startDevServer();
  const address = dev.url;
  await dev.stop();
  const proxy = await startProxy(address, 4567, "tr", "");
  try {
    const answer = await fetch(proxy.url + "/");
    assert.equal(answer.status, 502);
    assert.match(await answer.text(), /development server did not answer/);
  } finally {
    proxy.stop();
  }
  for (const args of [["https://127.0.0.1:5173", "4567", "en", ""], ["http://127.0.0.1:5173", "port", "en", ""]]) {
    const run = spawnSync("node", [proxyScript, ...args], { encoding: "utf8", timeout: 10000 });
    assert.equal(run.status, 2, args.join(" "));
    assert.doesNotMatch(run.stdout, /NIRAB_PROXY_URL=/);
  }
});

test("listens on the port it is given where that one is free, else on one the system picks", async () => {
  const dev = await startDevServer();
  const portOf = (url) => Number(new URL(url).port);
  const first = await startProxy(dev.url, 4567, "en", "ab12");
  const port = portOf(first.url);
  first.stop();
  const gone = () => fetch(first.url + "/data.json").then(() => false, () => true);
  await waitFor(gone, { what: "the first proxy to end" });
  const again = await startProxy(dev.url, 4567, "en", "ab12", port);
  let taken;
  try {
    assert.equal(again.output, `NIRAB_PROXY_URL=http://127.0.0.1:${port}\n`);
    assert.equal(await (await fetch(again.url + "/data.json")).text(), '{"ok":true}');
    // The port is taken now (by the proxy above): another one, which answers for itself.
    taken = await startProxy(dev.url, 4567, "en", "ab12", port);
    assert.match(taken.output, /^NIRAB_PROXY_URL=http:\/\/127\.0\.0\.1:\d+\n$/);
    assert.notEqual(portOf(taken.url), port);
    assert.equal(await (await fetch(taken.url + "/data.json")).text(), '{"ok":true}');
    // A text that is no port asks for none in particular.
    for (const text of ["0", "65536", "http"]) {
      const any = await startProxy(dev.url, 4567, "en", "ab12", text);
      any.stop();
      assert.match(any.output, /^NIRAB_PROXY_URL=http:\/\/127\.0\.0\.1:\d+\n$/, text);
    }
  } finally {
    again.stop();
    taken?.stop();
    await dev.stop();
  }
});

// The request goes out byte for byte (any Host, or none); resolves with the raw answer.
function rawExchange(url, text) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    let answer = "";
    const socket = net.connect(Number(port), hostname, () => socket.write(text));
    socket.setTimeout(10000, () => socket.destroy(new Error("no answer within 10 s")));
    socket.on("data", (chunk) => {
      answer += chunk;
      // An upgrade that went through stays open: its status line is enough.
      if (/^HTTP\/1\.1 101 /.test(answer)) socket.destroy();
    });
    socket.on("close", () => resolve(answer));
    socket.on("error", reject);
  });
}

test("a request for another Host is refused before it reaches the development server", async () => {
  const dev = await startDevServer();
  const proxy = await startProxy(dev.url, 4567, "en", "");
  const port = Number(new URL(proxy.url).port);
  const upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n" +
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const cases = [
    { host: `127.0.0.1:${port}`, path: "/", status: 200 },
    { host: `localhost:${port}`, path: "/", status: 200 },
    { host: `127.0.0.1:${port}`, path: "/hmr", extra: upgrade, status: 101 },
    { host: "attacker.example", path: "/", status: 403 },
    { host: `attacker.example:${port}`, path: "/data.json", status: 403 },
    { host: `LOCALHOST:${port}`, path: "/", status: 403 },
    { host: "127.0.0.1", path: "/", status: 403 },
    { host: `127.0.0.1:${port === 65535 ? 1 : port + 1}`, path: "/", status: 403 },
    { host: dev.host, path: "/", status: 403 },
    // Node's own HTTP server refuses a request without Host.
    { host: null, path: "/", status: 400 },
    { host: "attacker.example", path: "/__nirab/reporter.js", status: 403 },
    { host: `attacker.example:${port}`, path: "/hmr", extra: upgrade, status: 403 },
  ];
  try {
    for (const { host, path, extra = "", status } of cases) {
      const reached = dev.hosts.length;
      const head = `GET ${path} HTTP/1.1\r\n` + (host === null ? "" : `Host: ${host}\r\n`) + extra;
      const answer = await rawExchange(proxy.url, head + "Connection: close\r\n\r\n");
      const what = `${host} ${path}`;
      assert.equal(Number(answer.slice(9, 12)), status, `${what}: ${answer.slice(0, 80)}`);
      if (status >= 400) assert.equal(dev.hosts.length, reached, `${what} must not reach the development server`);
      if (status === 403 && !extra) assert.match(answer, /\r\n\r\nforbidden$/, what);
    }
    // What did reach it carried its own address.
    assert.deepEqual(new Set(dev.hosts), new Set([dev.host]));
  } finally {
    proxy.stop();
    await dev.stop();
  }
});

test("a page of another origin cannot load the reporter", async () => {
  const dev = await startDevServer();
  const proxy = await startProxy(dev.url, 4567, "en", "");
  try {
    const page = await browser.newPage();
    // The development server's own address is another origin than the proxy's.
    await page.goto(dev.url + "/");
    const loaded = await page.evaluate(
      (src) =>
        new Promise((resolve) => {
          const script = document.createElement("script");
          script.src = src;
          script.onload = () => resolve(window.__nirabReporter === true ? "ran" : "loaded");
          script.onerror = () => resolve("blocked");
          document.head.appendChild(script);
        }),
      proxy.url + "/__nirab/reporter.js",
    );
    assert.equal(loaded, "blocked");
    await page.close();
  } finally {
    proxy.stop();
    await dev.stop();
  }
});
