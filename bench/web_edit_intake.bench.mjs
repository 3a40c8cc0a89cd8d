// Note intake latency of the web-edit loop through the real window: from the moment a note is
// POSTed to the edit server until its `nirab-web-edit` event handler runs in the page, and the
// round trip until the HTTP answer (the page acknowledges each note at once).
//
//   scripts/bench.sh build/test bench/web_edit_intake.bench.mjs   (or: node ... [notes] under Xvfb)
//
// Both ends read the same system wall clock. The page only has whole milliseconds (Date.now() is
// floored, and WebKit coarsens its monotonic clock the same way), so each one-way sample is taken
// as the middle of its millisecond and is good to +-0.5 ms; this side uses its high-resolution
// wall time. The round trip is measured on this side alone and bounds the one-way figure.

import { performance } from "node:perf_hooks";
import { launchApp } from "../tests/e2e/harness.mjs";

const notes = Number(process.argv[2] ?? 500);
const warmup = 30;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

function summary(label, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const f = (v) => v.toFixed(2).padStart(6);
  console.log(
    `  ${label.padEnd(42)} p50 ${f(percentile(sorted, 50))} ms  p99 ${f(percentile(sorted, 99))} ms` +
      `  min ${f(sorted[0])}  max ${f(sorted[sorted.length - 1])}  (n=${sorted.length})`,
  );
}

const wallNow = () => performance.timeOrigin + performance.now();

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

  const sent = {};
  const roundTrips = [];
  for (let i = 0; i < warmup + notes; i++) {
    const note = `note-${i}`;
    const body = JSON.stringify({ token, note, sid });
    const start = performance.now();
    sent[note] = wallNow();
    const answer = await fetch(`http://127.0.0.1:${port}/edit`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body,
    });
    await answer.text();
    if (answer.status !== 200) throw new Error(`note ${i}: HTTP ${answer.status}`);
    if (i >= warmup) roundTrips.push(performance.now() - start);
  }
  const arrivals = await app.execute("return window.__arrivals");
  const intake = [];
  for (let i = warmup; i < warmup + notes; i++) intake.push(arrivals[`note-${i}`] + 0.5 - sent[`note-${i}`]);

  console.log(`web-edit note intake through the real window, ${notes} notes one after another`);
  summary("POST -> event handler in the page (+-0.5)", intake);
  summary("POST -> HTTP answer (the page acks at once)", roundTrips);
} finally {
  await app.close();
}
