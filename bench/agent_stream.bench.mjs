// The streamed agent run's cost per line in the real window: the fake agent prints N stream-json
// write events through the native runner; the page parses each, classifies it, fingerprints it for
// the loop detector and hands it to the build store, which applies the lines of a task turn in one
// update (build log capped). Prints the wall time of the run, the lines per second, the build
// store's time per line (its line handler and its update at the end of each turn) and the page's
// whole time per line (from a turn's first line to the end of that update: delivery, parser, loop
// detector and store).
//   target: under 10 µs per line
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/agent_stream.bench.mjs [lines] [runs]

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { launchApp, repoRoot } from "../tests/e2e/harness.mjs";

const lines = Number(process.argv[2] ?? 20000);
const runs = Number(process.argv[3] ?? 3);

const control = mkdtempSync(path.join(tmpdir(), "nirab-bench-claude-"));
const event = (i) =>
  JSON.stringify({
    type: "assistant",
    message: { content: [{ type: "tool_use", name: i % 3 ? "Write" : "Edit", input: { file_path: `/p/src/pages/page${i % 400}.tsx`, content: `export const Page${i} = () => <main>Sayfa ${i} — içerik</main>;` } }] },
  });
// The events come from a file the fake prints whole, so the fake's own speed stays out of the figure.
const events = path.join(control, "events.jsonl");
writeFileSync(events, Array.from({ length: lines }, (_, i) => event(i)).join("\n") + "\n");
writeFileSync(path.join(control, "script"), `system\noutfile\t${events}\nresult\tsuccess\t1.25\t40\tfalse\tdone\n`);

const app = await launchApp({ env: { PATH: `${path.join(repoRoot, "tests/fakes")}:${process.env.PATH}`, NIRAB_FAKE_CLAUDE_DIR: control } });
try {
  const base = await app.run("return await window.__nirabTest.agent.getProjectsBase();");
  const product = path.join(base, "bench");
  mkdirSync(product, { recursive: true });
  const results = [];
  for (let run = 0; run < runs; run++) {
    rmSync(path.join(control, "runs"), { recursive: true, force: true });
    results.push(
      await app.run(`
        const agent = window.__nirabTest.agent;
        const store = agent.useBuildStore;
        store.getState().reset();
        let inside = 0;
        let page = 0;
        let seen = 0;
        let turnStart = null;
        const started = performance.now();
        const result = await agent.runAgentStreamed("bench", { cwd: args[0], detectLoop: true }, (...event) => {
          if (turnStart === null) {
            turnStart = performance.now();
            // Queued before the store's own end-of-turn update (which the first line of a turn
            // queues), so it runs right before that update, and what it queues right after it.
            queueMicrotask(() => {
              const update = performance.now();
              queueMicrotask(() => {
                const now = performance.now();
                inside += now - update;
                page += now - turnStart;
                turnStart = null;
              });
            });
          }
          const t = performance.now();
          store.getState().onAgentLine(...event);
          inside += performance.now() - t;
          seen += 1;
        });
        return { ok: result.ok, wall: performance.now() - started, inside, page, seen, log: store.getState().buildLog.length };`, product),
    );
  }
  console.log(`streamed agent run, ${lines} write events a run, ${runs} runs`);
  for (const r of results) {
    // Every write event, the start event and the result line.
    if (!r.ok || r.seen !== lines + 2 || r.log !== Math.min(lines, 200)) throw new Error(`the benchmark run failed: ${JSON.stringify(r)}`);
    const perSecond = (r.seen / r.wall) * 1000;
    console.log(
      `  wall ${r.wall.toFixed(0).padStart(6)} ms  ${perSecond.toFixed(0).padStart(7)} lines/s  store ${((r.inside / r.seen) * 1000).toFixed(1).padStart(6)} µs/line  page ${((r.page / r.seen) * 1000).toFixed(1).padStart(6)} µs/line  log ${r.log}`,
    );
  }
  const triple = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return [sorted[0], sorted[Math.floor(sorted.length / 2)], sorted[sorted.length - 1]].map((v) => v.toFixed(1)).join(" / ");
  };
  console.log(
    `agent stream, ${runs} runs (min / median / max): store ${triple(results.map((r) => (r.inside / r.seen) * 1000))} µs/line; ` +
      `page ${triple(results.map((r) => (r.page / r.seen) * 1000))} µs/line (target < 10 µs)`,
  );
} finally {
  await app.close();
  rmSync(control, { recursive: true, force: true });
}
