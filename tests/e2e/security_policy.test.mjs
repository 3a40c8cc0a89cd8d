// The security policy and the capability permissions, probed from inside the real page.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, writeFileSync, symlinkSync } from "node:fs";
import path from "node:path";
import { launchApp, makeProfile, waitFor } from "./harness.mjs";

// A loopback development server: answers fetches (with CORS, as dev servers do), upgrades
// WebSocket connections and serves a page of its own origin.
async function startDevServer() {
  const server = createServer((request, response) => {
    if (request.url.startsWith("/page")) {
      response.writeHead(200, { "content-type": "text/html" });
      response.end("<!doctype html><title>other</title><p>another origin</p>");
      return;
    }
    response.writeHead(200, { "content-type": "text/plain", "access-control-allow-origin": "*" });
    response.end("hello from the dev server");
  });
  server.on("upgrade", (request, socket) => {
    const accept = createHash("sha1")
      .update(request.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
      .digest("base64");
    socket.write(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
        `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { port: server.address().port, close: () => new Promise((resolve) => server.close(resolve)) };
}

let app;
let dev;
let profile;
let projects;

before(async () => {
  dev = await startDevServer();
  profile = makeProfile();
  projects = path.join(profile.home, "NirabProjects");
  mkdirSync(path.join(projects, "shop"), { recursive: true });
  writeFileSync(path.join(projects, "shop", ".env.local"), "VITE_KEY=local\n");
  writeFileSync(path.join(profile.home, ".bashrc"), "export SECRET=1\n");
  writeFileSync(path.join(profile.home, "x"), "outside\n");
  mkdirSync(path.join(profile.home, "NirabProjects-evil"));
  writeFileSync(path.join(profile.home, "NirabProjects-evil", "x"), "evil\n");
  mkdirSync(path.join(profile.home, "elsewhere"));
  writeFileSync(path.join(profile.home, "elsewhere", "secret.txt"), "outside secret\n");
  symlinkSync(path.join(profile.home, "elsewhere"), path.join(projects, "shop", "linked"));
  app = await launchApp({ profile });
});

after(async () => {
  await app?.close({ keepProfile: false });
  await dev?.close();
});

// Collects the policy violations the page reports while `body` runs.
const withViolations = (body) => `
  const violations = [];
  const record = (event) => violations.push({ directive: event.violatedDirective, blocked: event.blockedURI });
  document.addEventListener("securitypolicyviolation", record);
  try {
    const result = await (async () => { ${body} })();
    await new Promise((resolve) => setTimeout(resolve, 300));
    return { result, violations };
  } finally {
    document.removeEventListener("securitypolicyviolation", record);
  }`;

test("an inline script inserted into the document does not run and is reported", async () => {
  const { result, violations } = await app.run(
    withViolations(`
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.body.appendChild(script);
      return window.__inlineRan === true;`),
  );
  assert.equal(result, false);
  assert.ok(violations.some((v) => v.directive.startsWith("script-src") && v.blocked === "inline"), JSON.stringify(violations));
});

test("the served document carries the policy with the init script's hash and no other inline script", async () => {
  const policy = await app.run(`
    const response = await fetch("/index.html");
    return response.headers.get("content-security-policy");`);
  const names = policy.split("; ").map((directive) => directive.split(" ")[0]);
  assert.deepEqual(names, ["default-src", "script-src", "style-src", "img-src", "font-src", "connect-src", "object-src", "base-uri", "frame-src"]);
  assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}=';/);
  assert.doesNotMatch(policy, /unsafe-inline'[^;]*;\s*style-src/);
});

test("connections go to loopback development servers only", async () => {
  const { result, violations } = await app.run(
    withViolations(`
      const outcome = {};
      try { await fetch("https://example.com/"); outcome.remote = "loaded"; } catch { outcome.remote = "blocked"; }
      try { await fetch("http://127.0.0.1:${dev.port}/"); outcome.loopbackAddress = "loaded"; } catch { outcome.loopbackAddress = "blocked"; }
      outcome.dev = await (await fetch("http://localhost:${dev.port}/hello")).text();
      outcome.socket = await new Promise((resolve) => {
        const socket = new WebSocket("ws://localhost:${dev.port}/hmr");
        socket.onopen = () => { resolve("open"); socket.close(); };
        socket.onerror = () => resolve("error");
      });
      return outcome;`),
  );
  assert.equal(result.remote, "blocked");
  assert.equal(result.loopbackAddress, "blocked");
  assert.equal(result.dev, "hello from the dev server");
  assert.equal(result.socket, "open");
  assert.ok(violations.some((v) => v.directive === "connect-src" && v.blocked.startsWith("https://example.com")), JSON.stringify(violations));
});

test("frames and navigation away from our pages are blocked", async () => {
  const { result, violations } = await app.run(
    withViolations(`
      const frame = document.createElement("iframe");
      frame.src = "http://localhost:${dev.port}/page";
      document.body.appendChild(frame);
      location.href = "https://example.com/";
      await new Promise((resolve) => setTimeout(resolve, 500));
      frame.remove();
      return location.href;`),
  );
  assert.equal(result, "nirab-app://localhost/index.html");
  assert.ok(violations.some((v) => v.directive === "frame-src"), JSON.stringify(violations));
});

test("the file system reaches the projects folder, hidden files included, and nothing else", async () => {
  const envLocal = await app.invoke("fs.readTextFile", { path: path.join(projects, "shop", ".env.local") });
  assert.deepEqual(envLocal, { ok: true, value: "VITE_KEY=local\n" });

  // Outside the scope, or through a link in a product: the link is never followed.
  const throughLink = /Too many levels of symbolic links \(os error 40\)/;
  for (const [outside, refusal] of [
    [path.join(profile.home, ".bashrc"), /forbidden path/],
    [`${projects}/../x`, /forbidden path/],
    [path.join(profile.home, "NirabProjects-evil", "x"), /forbidden path/],
    [path.join(projects, "shop", "linked", "secret.txt"), throughLink],
  ]) {
    const read = await app.invoke("fs.readTextFile", { path: outside });
    assert.equal(read.ok, false, outside);
    assert.match(read.error, refusal, outside);
  }
  const written = await app.invoke("fs.writeTextFile", { path: path.join(projects, "shop", "linked", "planted.txt"), contents: "x" });
  assert.equal(written.ok, false);
  assert.match(written.error, throughLink);
  assert.equal(existsSync(path.join(profile.home, "elsewhere", "planted.txt")), false);
});

test("the window can be queried but not moved, resized, retitled or hidden", async () => {
  assert.deepEqual(await app.invoke("window.title"), { ok: true, value: "Nirab" });
  assert.equal((await app.invoke("window.isFocused")).ok, true);
  for (const [command, args] of [
    ["window.setSize", { width: 300, height: 200 }],
    ["window.setPosition", { x: 0, y: 0 }],
    ["window.setTitle", { title: "x" }],
    ["window.hide", {}],
  ]) {
    const answer = await app.invoke(command, args);
    assert.equal(answer.ok, false, command);
    assert.match(answer.error, new RegExp(`^${command.replace(".", "\\.")} not allowed`), command);
  }
  const rect = await app.windowRect();
  assert.ok(rect.width >= 720 && rect.height >= 480);
});

test("the opener refuses file addresses and other schemes, and programs cannot be started", async () => {
  for (const url of ["file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "nirab://auth?token=x"]) {
    const answer = await app.invoke("shell.open", { url });
    assert.equal(answer.ok, false, url);
    assert.match(answer.error, /only http, https and mailto/, url);
  }
  const spawn = await app.invoke("shell.execute", { program: "sh", args: ["-c", "true"] });
  assert.equal(spawn.ok, false);
  assert.match(spawn.error, /not allowed/);
});

// Last: it leaves our origin. A driven test window may be sent to a loopback page.
test("a page of another origin cannot call any command", async () => {
  await app.execute(`location.href = "http://localhost:${dev.port}/page"`);
  await waitFor(async () => (await app.url()).startsWith(`http://localhost:${dev.port}/page`), { what: "the other page" });
  const outcome = await app.run(`
    const results = {};
    for (const cmd of ["app.version", "fs.readTextFile", "nirab_token_get", "web_edit_port"]) {
      try {
        results[cmd] = { ok: true, value: await window.__NIRAB__.invoke(cmd, { path: ${JSON.stringify(path.join(projects, "shop", ".env.local"))} }) };
      } catch (error) {
        results[cmd] = { ok: false, error: String(error) };
      }
    }
    try {
      const raw = await window.webkit.messageHandlers.shellBridge.postMessage(JSON.stringify({ cmd: "app.version", args: {} }));
      results.raw = JSON.parse(raw);
    } catch (error) {
      results.raw = { ok: false, error: String(error) };
    }
    return results;`);
  for (const [cmd, answer] of Object.entries(outcome)) {
    assert.equal(answer.ok, false, `${cmd}: ${JSON.stringify(answer)}`);
    assert.match(answer.error, /origin may not call commands/, cmd);
  }
});
