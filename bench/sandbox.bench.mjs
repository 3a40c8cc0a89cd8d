// What the sandbox adds to the runs in a product folder, through the application's own `exec`,
// in turns on the same product folder:
// - a run's start: `true` run outside the sandbox (a window started without one), in the sandbox
//   without network (bwrap alone) and with its user-mode network (bwrap and slirp4netns), as every
//   agent run and every founder's run has it;
// - a build's checks: the product's `npm run build` and `npm test` (with CI set) the same three
//   ways.
// Every side runs with the same environment: the one a sandboxed run gets (the application's own,
// much larger, would cost a run outside for itself: a NODE_EXTRA_CA_CERTS there makes every node
// start parse a whole certificate bundle), through `env`, inside as outside, so the difference is
// the sandbox's own cost.
// Prints the median of each and the difference from outside. The product is the live-shop
// fixture (plain node), or the folder named by NIRAB_BENCH_PRODUCT (a product with its packages
// installed; it is copied into the projects folder first, node_modules with it).
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/sandbox.bench.mjs
//   (NIRAB_BENCH_ROUNDS sets the number of turns, 10 by default)

import { cpSync, mkdirSync } from "node:fs";
import path from "node:path";
import { launchApp, repoRoot } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.NIRAB_BENCH_ROUNDS ?? 10);
const source = process.env.NIRAB_BENCH_PRODUCT ?? path.join(repoRoot, "tests/fixtures/products/live-shop");

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// A window whose runs go outside: it has no sandbox program.
const outside = await launchApp({ settings: { sandboxProgram: "/nonexistent/bwrap" } });
const inside = await launchApp();
try {
  const call = async (app, cmd, named) => {
    const answer = await app.invoke(cmd, named);
    if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
    return answer.value;
  };
  const status = await call(inside, "sandbox_status", {});
  if (!status.available) throw new Error(`the sandbox cannot be made here: ${status.reason}`);
  const folders = new Map();
  for (const app of [outside, inside]) {
    const folder = path.join(app.profile.home, "NirabProjects", "bench-product");
    mkdirSync(path.dirname(folder), { recursive: true });
    cpSync(source, folder, { recursive: true, verbatimSymlinks: true });
    folders.set(app, folder);
  }
  const ways = [
    ["outside the sandbox", outside, undefined],
    ["in the sandbox without network", inside, { network: false }],
    ["in the sandbox with its network", inside, {}],
  ];

  // The environment of a run, as its program sees it; without the run's own marker and folder.
  const environmentOf = async (app, sandbox) => {
    const named = { program: "env", args: ["-0"], cwd: folders.get(app), ...(sandbox ? { sandbox } : {}) };
    const { stdout } = await call(app, "exec", named);
    const entries = stdout.split("\0").filter(Boolean).map((entry) => [entry.slice(0, entry.indexOf("=")), entry.slice(entry.indexOf("=") + 1)]);
    return new Map(entries.filter(([name]) => name !== "NIRAB_RUN" && name !== "PWD"));
  };
  const sandboxed = await environmentOf(inside, { network: false });
  const unsandboxed = await environmentOf(outside, undefined);
  // Outside, the sandbox's environment with its paths in the outside window's home folder.
  const translated = new Map(
    [...sandboxed].map(([name, value]) => [name, value.replaceAll(inside.profile.home, outside.profile.home)]),
  );
  const cleared = [...unsandboxed.keys()].filter((name) => !sandboxed.has(name)).flatMap((name) => ["-u", name]);
  const environments = new Map([
    [outside, translated],
    [inside, sandboxed],
  ]);
  const withEnvironment = (app, program, args) => ({
    program: "env",
    args: [...cleared, ...[...environments.get(app)].map(([name, value]) => `${name}=${value}`), program, ...args],
  });

  // Milliseconds on the clock for each of `steps`, run one after the other as the checks are.
  const timed = async (app, sandbox, steps) => {
    const started = performance.now();
    for (const [program, args, env] of steps) {
      const named = { ...withEnvironment(app, program, args), cwd: folders.get(app), ...(env ? { env } : {}), ...(sandbox ? { sandbox } : {}) };
      const result = await call(app, "exec", named);
      if (result.code !== 0) throw new Error(`${program} ${args.join(" ")} exited ${result.code}: ${result.stderr || result.stdout}`);
    }
    return performance.now() - started;
  };
  const start = [["true", []]];
  const checks = [
    ["npm", ["run", "build"]],
    ["npm", ["test"], { CI: "true" }],
  ];

  const figures = new Map(ways.map(([name]) => [name, { start: [], checks: [] }]));
  for (const [, app, sandbox] of ways) {
    await timed(app, sandbox, start);
    await timed(app, sandbox, checks);
  }
  for (let round = 0; round < ROUNDS; round++) {
    for (const [name, app, sandbox] of ways) {
      figures.get(name).start.push(await timed(app, sandbox, start));
      figures.get(name).checks.push(await timed(app, sandbox, checks));
    }
  }
  const ms = (value) => `${value.toFixed(0)} ms`;
  const line = (kind) => {
    const base = median(figures.get(ways[0][0])[kind]);
    return ways
      .map(([name]) => {
        const value = median(figures.get(name)[kind]);
        const difference = name === ways[0][0] ? "" : ` (${value >= base ? "+" : ""}${ms(value - base)})`;
        return `  ${name} ${ms(value)}${difference}`;
      })
      .join("\n");
  };
  console.log(
    `medians of ${ROUNDS} turns each, ${path.basename(source)}, every side with the sandbox's environment (${[...sandboxed.keys()].join(", ")}):\n` +
      `a run's start (\`true\`):\n${line("start")}\n` +
      `a build's checks (\`npm run build\`, \`npm test\`):\n${line("checks")}`,
  );
} finally {
  await inside.close();
  await outside.close();
}
