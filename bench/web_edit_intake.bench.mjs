// Note intake latency of the web-edit loop through the real window: from the moment a note is
// POSTed to the edit server until its `nirab-web-edit` event handler runs in the page, and the
// round trip until the HTTP answer (the page acknowledges each note at once). Beside it, in the
// same run: the same POST to a plain loopback HTTP server that answers at once (the floor any
// loopback round trip from here has), 200 panel-page requests at once, and, when this runs as
// root, this user's panel page while another user (uid 65534) floods the server with connections
// it must refuse one by one.
//
//   scripts/bench.sh build/test bench/web_edit_intake.bench.mjs   (or: node ... [notes] under Xvfb)
//
// Both ends read the same system wall clock. The page only has whole milliseconds (Date.now() is
// floored, and WebKit coarsens its monotonic clock the same way), so each one-way sample is taken
// as the middle of its millisecond and is good to +-0.5 ms; this side uses its high-resolution
// wall time. The round trip is measured on this side alone and bounds the one-way figure.

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { createServer } from "node:http";
import { connect } from "node:net";
import { performance } from "node:perf_hooks";
import { launchApp } from "../tests/e2e/harness.mjs";

const notes = Number(process.argv[2] ?? 500);
const warmup = 30;
const concurrent = 200;
const floodSize = 1900;
const floodRounds = 3;
const otherUser = 65534;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

function summary(label, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const f = (v) => v.toFixed(2).padStart(7);
  console.log(
    `  ${label.padEnd(46)} p50 ${f(percentile(sorted, 50))} ms  p99 ${f(percentile(sorted, 99))} ms` +
      `  min ${f(sorted[0])}  max ${f(sorted[sorted.length - 1])}  (n=${sorted.length})`,
  );
}

const wallNow = () => performance.timeOrigin + performance.now();

async function postNote(port, body) {
  const answer = await fetch(`http://127.0.0.1:${port}/edit`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body,
  });
  await answer.text();
  return answer.status;
}

// The floor: a server in this process that answers every POST at once.
async function plainRoundTrips(count, body) {
  const server = createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      response.setHeader("content-type", "application/json; charset=utf-8");
      response.end('{"status":"accepted"}');
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  const times = [];
  try {
    for (let i = 0; i < warmup + count; i++) {
      const start = performance.now();
      if ((await postNote(port, body)) !== 200) throw new Error("plain server: not 200");
      if (i >= warmup) times.push(performance.now() - start);
    }
  } finally {
    server.close();
  }
  return times;
}

// One panel-page request on a fresh connection, timed from the connect to the end of the answer.
function timedPanelRequest(port, sid) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const socket = connect({ host: "127.0.0.1", port });
    let answer = "";
    socket.setEncoding("latin1");
    socket.setTimeout(30000, () => socket.destroy(new Error("panel request: no answer in 30 s")));
    socket.on("connect", () =>
      socket.write(`GET /overlay?s=${sid} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`),
    );
    socket.on("data", (chunk) => (answer += chunk));
    socket.on("error", reject);
    socket.on("end", () => {
      const elapsed = performance.now() - start;
      if (!answer.startsWith("HTTP/1.1 200")) reject(new Error(`panel request: ${answer.slice(0, 40) || "closed unanswered"}`));
      else resolve(elapsed);
    });
  });
}

// Another user's program that opens `count` connections at once and waits until the server has
// closed them all. It prints "issued" once every connect call is made (the connections then lie
// in the listener's queue ahead of anything this user sends), and "closed <ms>" at the end.
const floodProgram = `
const net = require("node:net");
const [port, count] = process.argv.slice(1).map(Number);
const start = performance.now();
let closed = 0;
for (let i = 0; i < count; i++) {
  const socket = net.connect({ host: "127.0.0.1", port });
  socket.on("error", () => {});
  socket.on("close", () => {
    if (++closed === count) { console.log("closed " + (performance.now() - start).toFixed(1)); process.exit(0); }
  });
}
setImmediate(() => console.log("issued"));
setTimeout(() => { console.log("closed timeout"); process.exit(1); }, 60000);
`;

function startFlood(port) {
  const child = spawn(
    "setpriv",
    [`--reuid=${otherUser}`, `--regid=${otherUser}`, "--clear-groups", process.execPath, "-e", floodProgram, String(port), String(floodSize)],
    { cwd: "/", stdio: ["ignore", "pipe", "inherit"] },
  );
  let output = "";
  const seen = (word) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const line = output.split("\n").find((l) => l.startsWith(word));
        if (line) resolve(line.slice(word.length).trim());
      };
      child.stdout.on("data", (chunk) => {
        output += chunk;
        check();
      });
      child.on("exit", () => (check(), reject(new Error(`flood ended without "${word}": ${output}`))));
      check();
    });
  return { issued: seen("issued"), closed: seen("closed") };
}

const app = await launchApp();
try {
  const port = (await app.invoke("web_edit_port")).value;
  const sid = (await app.invoke("web_edit_open", { projectDir: "/bench" })).value;
  const page = await (await fetch(`http://127.0.0.1:${port}/overlay?s=${sid}`)).text();
  const token = /var TOKEN = "([0-9a-f]{48})";/.exec(page)[1];
  await app.run(`
    window.__arrivals = {};
    window.__NIRAB__.listen("nirab-web-edit", (note) => {
      window.__arrivals[note.note] = Date.now();
      window.__NIRAB__.invoke("web_edit_ack", { id: note.id, status: "accepted" });
    });`);

  const sampleBody = JSON.stringify({ token, note: "note-0000", sid });
  const plain = await plainRoundTrips(notes, sampleBody);

  const sent = {};
  const roundTrips = [];
  for (let i = 0; i < warmup + notes; i++) {
    const note = `note-${i}`;
    const body = JSON.stringify({ token, note, sid });
    const start = performance.now();
    sent[note] = wallNow();
    const status = await postNote(port, body);
    if (status !== 200) throw new Error(`note ${i}: HTTP ${status}`);
    if (i >= warmup) roundTrips.push(performance.now() - start);
  }
  const arrivals = await app.execute("return window.__arrivals");
  const intake = [];
  for (let i = warmup; i < warmup + notes; i++) intake.push(arrivals[`note-${i}`] + 0.5 - sent[`note-${i}`]);

  console.log(`web-edit note intake through the real window, ${notes} notes one after another`);
  summary("POST -> event handler in the page (+-0.5)", intake);
  summary("POST -> HTTP answer (the page acks at once)", roundTrips);
  summary("baseline: POST -> plain loopback HTTP server", plain);

  const alone = [];
  for (let i = 0; i < 50; i++) alone.push(await timedPanelRequest(port, sid));
  const rounds = [];
  const each = [];
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    const times = await Promise.all(Array.from({ length: concurrent }, () => timedPanelRequest(port, sid)));
    rounds.push(performance.now() - start);
    each.push(...times);
  }
  console.log(`panel page (GET /overlay), each on a fresh connection`);
  summary("one at a time", alone);
  summary(`${concurrent} at once: until the last answer`, rounds);
  summary(`${concurrent} at once: each request`, each);

  if (process.getuid?.() !== 0 || !existsSync("/usr/bin/setpriv")) {
    console.log("  (flood by another user skipped: it needs root and setpriv)");
  } else {
    const during = [];
    const drained = [];
    for (let round = 0; round < floodRounds; round++) {
      const flood = startFlood(port);
      await flood.issued;
      during.push(await timedPanelRequest(port, sid));
      const closed = await flood.closed;
      if (closed === "timeout") throw new Error("flood: the server never closed every connection");
      drained.push(Number(closed));
    }
    console.log(`panel page while uid ${otherUser} opens ${floodSize} connections at once (refused)`);
    summary("this user's request during the flood", during);
    summary("the flood, from its first connect to its last close", drained);
  }
} finally {
  await app.close();
}
