// What the agent's AI relay adds, through the application's own `exec`, in turns:
// - an agent run's start: `true` in the sandbox without network, without and with the relay
//   (init makes its socket and hands it out, the application serves it);
// - a streamed answer of 1 MiB (server-sent events of 1 KiB each) from a stand-in of the AI
//   endpoint on this machine's loopback, read by curl in the sandbox: through the relay, and
//   directly from a sandbox that shares this machine's network (a test build's setting), so the
//   two differ only by the relay. curl's own clock: the first byte, and the whole answer.
// Prints the median of each and the difference the relay makes.
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/ai_relay.bench.mjs
//   (NIRAB_BENCH_ROUNDS sets the number of turns, 10 by default)

import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { launchApp } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.NIRAB_BENCH_ROUNDS ?? 10);
const key = "sk-bench-relay-0f3c9a";
const event = `event: content_block_delta\ndata: ${JSON.stringify({ text: "x".repeat(1024 - 60) })}\n\n`;
const answerBytes = 1024 * 1024;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The AI endpoint's stand-in: 1 MiB of events for the right key, written as they come.
const standIn = createServer((request, response) => {
  request.resume();
  request.on("end", () => {
    if (request.headers["x-api-key"] !== key) return response.writeHead(401).end();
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
  // curl's figures in milliseconds: the first byte, and the whole answer.
  const fetchAnswer = async (sandbox, address, withKey) => {
    const printed = await exec(
      "sh",
      ["-c", `curl -sS -N --max-time 60 -o /dev/null -w '%{time_starttransfer} %{time_total} %{size_download}' -H "x-api-key: ${withKey}" -H 'content-type: application/json' -d '{"stream":true}' "${address}/v1/messages"`],
      sandbox,
    );
    const [first, total, size] = printed.trim().split(" ").map(Number);
    if (size < answerBytes) throw new Error(`only ${size} bytes came: ${printed}`);
    return { first: first * 1000, total: total * 1000 };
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

  const figures = new Map([...starts, ...answers].map(([name]) => [name, []]));
  for (const [, sandbox] of starts) await timedStart(sandbox);
  for (const [, fetch] of answers) await fetch();
  for (let round = 0; round < ROUNDS; round++) {
    for (const [name, sandbox] of starts) figures.get(name).push(await timedStart(sandbox));
    for (const [name, fetch] of answers) figures.get(name).push(await fetch());
  }

  const ms = (value) => `${value.toFixed(1)} ms`;
  const plus = (value, base) => ` (${value >= base ? "+" : ""}${ms(value - base)})`;
  const startBase = median(figures.get(starts[0][0]));
  const startLines = starts.map(([name], index) => {
    const value = median(figures.get(name));
    return `  ${name} ${ms(value)}${index ? plus(value, startBase) : ""}`;
  });
  const of = (name, part) => median(figures.get(name).map((figure) => figure[part]));
  const answerLines = answers.map(([name], index) => {
    const first = of(name, "first");
    const total = of(name, "total");
    const base = answers[0][0];
    return `  ${name}: first byte ${ms(first)}${index ? plus(first, of(base, "first")) : ""}, whole ${ms(total)}${index ? plus(total, of(base, "total")) : ""}`;
  });
  console.log(
    `medians of ${ROUNDS} turns each:\n` +
      `an agent run's start (\`true\`, no network):\n${startLines.join("\n")}\n` +
      `a streamed answer of 1 MiB:\n${answerLines.join("\n")}`,
  );
} finally {
  await app.close();
  standIn.close();
}
