// What the agent's AI relay adds, through the application's own `exec`, in turns:
// - an agent run's start: `true` in the sandbox without network, without and with the relay
//   (init makes its socket and hands it out, the application serves it);
// - a streamed answer of 1 MiB (server-sent events of 1 KiB each) from a stand-in of the AI
//   endpoint on this machine's loopback, read by curl in the sandbox: through the relay, and
//   directly from a sandbox that shares this machine's network (a test build's setting), so the
//   two differ only by the relay. curl's own clock: the first byte, and the whole answer;
// - twenty short requests of one run, one after another on one connection as the agent keeps it
//   (one curl): the time of each, and how many connections the stand-in was opened for them.
// Then, once: the memory the application holds (its resident set, sampled every 50 ms) while 32
// requests of 32 MiB each go through the relay to a stand-in that never reads them.
// Prints the median of each and the difference the relay makes.
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/ai_relay.bench.mjs
//   (NIRAB_BENCH_ROUNDS sets the number of turns, 10 by default)

import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { launchApp } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.NIRAB_BENCH_ROUNDS ?? 10);
const key = "sk-bench-relay-0f3c9a";
const event = `event: content_block_delta\ndata: ${JSON.stringify({ text: "x".repeat(1024 - 60) })}\n\n`;
const answerBytes = 1024 * 1024;
const shortAnswer = 'event: message_stop\ndata: {"type":"message_stop"}\n\n';
const largeBytes = 32 * 1024 * 1024;
const largeCount = 32;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The AI endpoint's stand-in, for the right key: 1 MiB of events written as they come; a short
// answer when asked with `x-bench-short`; nothing at all, its body never read, with
// `x-bench-silent` (held until the end).
let connections = 0;
const silent = new Set();
const standIn = createServer((request, response) => {
  if (request.headers["x-bench-silent"]) {
    silent.add(request.socket);
    return;
  }
  request.resume();
  request.on("end", () => {
    if (request.headers["x-api-key"] !== key) return response.writeHead(401).end();
    if (request.headers["x-bench-short"]) return response.writeHead(200, { "content-type": "text/event-stream" }).end(shortAnswer);
    response.writeHead(200, { "content-type": "text/event-stream" });
    let sent = 0;
    const more = () => {
      while (sent < answerBytes) {
        sent += event.length;
        if (!response.write(event)) return response.once("drain", more);
      }
      response.end();
    };
    more();
  });
});
standIn.on("connection", () => connections++);
await new Promise((resolve) => standIn.listen(0, "127.0.0.1", resolve));
const standInUrl = `http://127.0.0.1:${standIn.address().port}`;

const app = await launchApp({ settings: { anthropicApiBase: standInUrl, testSandboxHostLoopback: true } });
try {
  const call = async (cmd, named) => {
    const answer = await app.invoke(cmd, named);
    if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
    return answer.value;
  };
  const status = await call("sandbox_status", {});
  if (!status.available) throw new Error(`the sandbox cannot be made here: ${status.reason}`);
  await call("anthropic_key_set", { key });
  const folder = path.join(app.profile.home, "NirabProjects", "bench-relay");
  mkdirSync(folder, { recursive: true });

  const exec = async (program, args, sandbox) => {
    const result = await call("exec", { program, args, cwd: folder, sandbox });
    if (result.code !== 0) throw new Error(`${program} exited ${result.code}: ${result.stderr || result.stdout}`);
    return result.stdout;
  };
  const timedStart = async (sandbox) => {
    const started = performance.now();
    await exec("true", [], sandbox);
    return performance.now() - started;
  };
  const curl = `curl -sS -N --max-time 60 -H "x-api-key: $KEY" -H 'content-type: application/json' -d '{"stream":true}'`;
  // curl's figures in milliseconds: the first byte, and the whole answer.
  const fetchAnswer = async (sandbox, address, withKey) => {
    const printed = await exec(
      "sh",
      ["-c", `KEY="${withKey}"; ${curl} -o /dev/null -w '%{time_starttransfer} %{time_total} %{size_download}' "${address}/v1/messages"`],
      sandbox,
    );
    const [first, total, size] = printed.trim().split(" ").map(Number);
    if (size < answerBytes) throw new Error(`only ${size} bytes came: ${printed}`);
    return { first: first * 1000, total: total * 1000 };
  };
  // Twenty short requests in one curl: the median time of one, and the stand-in's connections.
  const fetchTwenty = async (sandbox, address, withKey) => {
    const before = connections;
    const urls = Array.from({ length: 20 }, () => `-o /dev/null "${address}/v1/messages"`).join(" ");
    const printed = await exec("sh", ["-c", `KEY="${withKey}"; ${curl} -H 'x-bench-short: 1' -w '%{http_code} %{time_total}\\n' ${urls}`], sandbox);
    const lines = printed.trim().split("\n").map((line) => line.split(" "));
    if (lines.length !== 20 || lines.some(([code]) => code !== "200")) throw new Error(`the twenty requests: ${printed}`);
    return { each: median(lines.map(([, time]) => Number(time) * 1000)), connections: connections - before };
  };
  const relayed = { network: false, aiRelay: "key" };
  const starts = [
    ["without the relay", { network: false }],
    ["with the relay", relayed],
  ];
  const answers = [
    ["directly", () => fetchAnswer({}, standInUrl, key)],
    ["through the relay", () => fetchAnswer(relayed, "$ANTHROPIC_BASE_URL", "$ANTHROPIC_API_KEY")],
  ];
  const twenties = [
    ["directly", () => fetchTwenty({}, standInUrl, key)],
    ["through the relay", () => fetchTwenty(relayed, "$ANTHROPIC_BASE_URL", "$ANTHROPIC_API_KEY")],
  ];

  const figures = new Map([...starts, ...answers, ...twenties].map(([name], index) => [index, []]));
  const all = [...starts.map(([, s]) => () => timedStart(s)), ...answers.map(([, f]) => f), ...twenties.map(([, f]) => f)];
  for (const turn of all) await turn();
  for (let round = 0; round < ROUNDS; round++) for (const [index, turn] of all.entries()) figures.get(index).push(await turn());
  const startFigures = (index) => figures.get(index);
  const answerFigures = (index) => figures.get(starts.length + index);
  const twentyFigures = (index) => figures.get(starts.length + answers.length + index);

  // The memory under 32 large requests that the upstream never reads.
  // (A child the application is just starting bears its name too until it runs its program.)
  const parentOf = (pid) => Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
  const named = (pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "nirab";
  let appPid = await app.pid();
  while (named(parentOf(appPid))) appPid = parentOf(appPid);
  const resident = () => Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${appPid}/status`, "utf8"))[1]) * 1024;
  writeFileSync(path.join(folder, "large.json"), Buffer.alloc(largeBytes, "x"));
  const baseline = resident();
  let peak = baseline;
  const sampler = setInterval(() => (peak = Math.max(peak, resident())), 50);
  await exec(
    "sh",
    ["-c", `for i in $(seq ${largeCount}); do curl -sS -o /dev/null --max-time 8 -H "x-api-key: $ANTHROPIC_API_KEY" -H 'x-bench-silent: 1' -H 'content-type: application/json' --data-binary @large.json "$ANTHROPIC_BASE_URL/v1/messages" 2>/dev/null & done; wait; true`],
    relayed,
  );
  clearInterval(sampler);
  for (const socket of silent) socket.destroy();

  const ms = (value) => `${value.toFixed(1)} ms`;
  const plus = (value, base) => ` (${value >= base ? "+" : ""}${ms(value - base)})`;
  const startBase = median(startFigures(0));
  const startLines = starts.map(([name], index) => {
    const value = median(startFigures(index));
    return `  ${name} ${ms(value)}${index ? plus(value, startBase) : ""}`;
  });
  const of = (list, part) => median(list.map((figure) => figure[part]));
  const answerLines = answers.map(([name], index) => {
    const first = of(answerFigures(index), "first");
    const total = of(answerFigures(index), "total");
    const base = answerFigures(0);
    return `  ${name}: first byte ${ms(first)}${index ? plus(first, of(base, "first")) : ""}, whole ${ms(total)}${index ? plus(total, of(base, "total")) : ""}`;
  });
  const twentyLines = twenties.map(([name], index) => {
    const each = of(twentyFigures(index), "each");
    const opened = of(twentyFigures(index), "connections");
    return `  ${name}: each ${ms(each)}${index ? plus(each, of(twentyFigures(0), "each")) : ""}, ${opened} upstream connection${opened === 1 ? "" : "s"} for the twenty`;
  });
  const mib = (bytes) => `${(bytes / (1024 * 1024)).toFixed(0)} MiB`;
  console.log(
    `medians of ${ROUNDS} turns each:\n` +
      `an agent run's start (\`true\`, no network):\n${startLines.join("\n")}\n` +
      `a streamed answer of 1 MiB:\n${answerLines.join("\n")}\n` +
      `twenty short requests on one connection of the agent's:\n${twentyLines.join("\n")}\n` +
      `the application's memory under ${largeCount} requests of 32 MiB to an upstream that reads nothing:\n` +
      `  ${mib(baseline)} before, at most ${mib(peak)} meanwhile (+${mib(peak - baseline)})`,
  );
} finally {
  await app.close();
  standIn.closeAllConnections?.();
  standIn.close();
}
