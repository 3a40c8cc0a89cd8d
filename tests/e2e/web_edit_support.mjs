// What the browser suites of the web edit share: the real edit server on its own (driven over
// its standard streams), headless Chromium, a fixture development server and the web-edit proxy.

import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import http from "node:http";
import path from "node:path";
import readline from "node:readline";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";
import { buildDir, repoRoot, waitFor } from "./harness.mjs";

export const proxyScript = path.join(repoRoot, "resources", "nirab-proxy.mjs");

// The edit server, with the test standing in for the application window.
export async function startEditServer() {
  const child = spawn(path.join(buildDir, "nirab-edit-server-host"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const notes = [];
  const panels = [];
  let port = null;
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    if (line.startsWith("PORT ")) port = Number(line.slice(5));
    else if (line.startsWith("NOTE ")) notes.push(JSON.parse(line.slice(5)));
    else if (line.startsWith("PANEL ")) panels.push(line.slice(6));
  });
  await waitFor(() => port, { what: "the edit server's port" });
  let stopped = false;
  return {
    port,
    notes,
    origin: `http://127.0.0.1:${port}`,
    async openPanel(projectDir) {
      const before = panels.length;
      child.stdin.write(`open ${projectDir}\n`);
      await waitFor(() => panels.length > before, { what: "the panel id" });
      return panels[before];
    },
    async nextNote(count = 1) {
      await waitFor(() => notes.length >= count, { what: `note ${count}`, timeout: 15000 });
      return notes[count - 1];
    },
    ack(id, verdict) {
      child.stdin.write(`ack ${id} ${verdict}\n`);
    },
    async stop() {
      if (stopped) return;
      stopped = true;
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on("exit", resolve)));
    },
  };
}

export async function launchChromium() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

// A small stand-in for a product's development server: an HTML page with a button that counts
// its clicks, and a WebSocket endpoint that echoes text frames (as a live-reload channel would
// carry messages). It records the Host header of every request.
export async function startDevServer() {
  const hosts = [];
  const page = `<!doctype html><html><head><meta charset="utf-8"><title>Shop</title></head>
<body><h1 id="title">Shop</h1>
<main><button id="cta" class="primary big">Sign up</button>
<ul><li>First</li><li class="pick">Second item</li></ul></main>
<script>window.__clicks = 0; document.getElementById("cta").addEventListener("click", () => window.__clicks++);</script>
</body></html>`;
  const server = http.createServer((request, response) => {
    hosts.push(request.headers.host);
    if (request.url === "/" || request.url === "/index.html") {
      response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      response.end(page);
    } else if (request.url === "/compressed") {
      // A server that compresses whatever the client asked for.
      response.writeHead(200, { "content-type": "text/html", "content-encoding": "gzip" });
      response.end(gzipSync(Buffer.from("<html><body><p>packed</p></body></html>")));
    } else if (request.url === "/data.json") {
      response.writeHead(200, { "content-type": "application/json" });
      response.end('{"ok":true}');
    } else {
      response.writeHead(404, { "content-type": "text/plain" });
      response.end("no such file");
    }
  });
  server.on("upgrade", (request, socket) => {
    hosts.push(request.headers.host);
    const accept = createHash("sha1")
      .update(request.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
      .digest("base64");
    socket.write(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
        `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
    socket.on("data", (frame) => {
      // One short masked text frame from the browser; echo it unmasked with "echo:" in front.
      const length = frame[1] & 0x7f;
      const mask = frame.subarray(2, 6);
      const payload = Buffer.from(frame.subarray(6, 6 + length).map((byte, i) => byte ^ mask[i % 4]));
      const reply = Buffer.concat([Buffer.from("echo:"), payload]);
      socket.write(Buffer.concat([Buffer.from([0x81, reply.length]), reply]));
    });
    socket.on("error", () => {});
  });
  const sockets = new Set();
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    host: `127.0.0.1:${port}`,
    hosts,
    // Upgraded sockets are no longer the HTTP server's to close: they are ended here.
    stop: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        for (const socket of sockets) socket.destroy();
      }),
  };
}

// The proxy as the preview launcher starts it; resolves with the address it prints.
export async function startProxy(devUrl, editPort, language, panelId, port) {
  const child = spawn("node", [proxyScript, devUrl, String(editPort), language, panelId, ...(port === undefined ? [] : [String(port)])], {
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let output = "";
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address within 8 s: ${output}`)), 8000);
    const look = (chunk) => {
      output += chunk;
      const match = /NIRAB_PROXY_URL=(https?:\/\/[\w.\-:]+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    child.on("exit", (code) => reject(new Error(`proxy ended with ${code}: ${output}`)));
  });
  return {
    url,
    get output() {
      return output;
    },
    stop() {
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {}
    },
  };
}
