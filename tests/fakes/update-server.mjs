// A stand-in for the update service: a loopback HTTP server that answers the updater's endpoint
// ("/nirab/<target>-<arch>/<current version>") in one of these modes and serves the download.
//   none      204, no newer version
//   valid     a newer version whose download is signed with a key made for this test
//   tampered  the same offer, but the download's bytes differ from what was signed
//   error     500
//   silent    accepts the request and never answers
//   drip      answers 200 with its headers, then one blank of a body that never completes every
//             half second
// A held request is dropped after a minute at the latest, and at close.
// Keys and signatures are made with the real minisign tool; the public key and the signature are
// handed over as base64 of minisign's own files, the form the updater reads.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";

export function makeSigningKey() {
  const dir = mkdtempSync(path.join(tmpdir(), "nirab-update-key-"));
  const pub = path.join(dir, "key.pub");
  const sec = path.join(dir, "key.sec");
  execFileSync("minisign", ["-G", "-W", "-f", "-p", pub, "-s", sec], { stdio: ["ignore", "ignore", "pipe"] });
  return {
    publicKey: readFileSync(pub).toString("base64"),
    sign(bytes, trustedComment = "nirab update") {
      const file = path.join(dir, "payload");
      writeFileSync(file, bytes);
      execFileSync("minisign", ["-S", "-s", sec, "-m", file, "-t", trustedComment], {
        stdio: ["ignore", "ignore", "pipe"],
      });
      return readFileSync(file + ".minisig").toString("base64");
    },
    cleanup: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// { mode, version, payload (Buffer), key (from makeSigningKey), notes, dripDownload (the download
// drips like the "drip" mode) }
export async function startUpdateServer({ mode, version = "9.9.9", payload = Buffer.alloc(0), key, notes = "", dripDownload = false }) {
  const requests = [];
  let signature = null;
  if (mode === "valid" || mode === "tampered") signature = key.sign(payload);
  const served = mode === "tampered" ? Buffer.concat([payload, Buffer.from("\n# tampered\n")]) : payload;

  const held = new Set();
  const hold = (response, drip) => {
    held.add(response);
    const timers = [setTimeout(() => response.socket?.destroy(), 60000).unref()];
    if (drip) {
      response.writeHead(200, { "content-type": "application/json" });
      response.write("{");
      timers.push(setInterval(() => response.write(" "), 500).unref());
    }
    response.on("close", () => {
      for (const timer of timers) clearTimeout(timer);
      held.delete(response);
    });
  };

  const server = createServer((request, response) => {
    requests.push(request.url);
    if (mode === "silent" || mode === "drip") return hold(response, mode === "drip");
    if (request.url.startsWith("/download/") && dripDownload) return hold(response, true);
    if (request.url.startsWith("/download/")) {
      response.writeHead(200, { "content-type": "application/octet-stream", "content-length": served.length });
      response.end(served);
      return;
    }
    if (mode === "none") {
      response.writeHead(204);
      response.end();
      return;
    }
    if (mode === "error") {
      response.writeHead(500, { "content-type": "text/plain" });
      response.end("internal error");
      return;
    }
    const { port } = server.address();
    const body = {
      version,
      notes,
      pub_date: "2026-12-01T10:00:00Z",
      platforms: {
        "linux-x86_64": { url: `http://127.0.0.1:${port}/download/Nirab.AppImage`, signature },
      },
    };
    response.writeHead(200, { "content-type": "application/json" });
    response.end(JSON.stringify(body));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    endpointBase: `http://127.0.0.1:${port}/nirab`,
    requests,
    close: () => {
      for (const response of held) response.socket?.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
