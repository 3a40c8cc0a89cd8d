// The product-tree readers in the real window, where every folder listing and every file read is
// one call through the shell's file service: the walk alone, the test census (at most 500 test
// files read) and the secret scan (every client source read), over a generated product with
// source files, test files and a large node_modules that the walk counts but does not enter.
// Prints the wall time of each and the entries per second of the walk, and the secret scan split
// into its reads (the same batches through the bridge, nothing matched) and its matching (the same
// texts matched in the page, nothing read).
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/product_scan.bench.mjs [sources] [tests] [runs]

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { launchApp } from "../tests/e2e/harness.mjs";

const sources = Number(process.argv[2] ?? 4000);
const tests = Number(process.argv[3] ?? 700);
const runs = Number(process.argv[4] ?? 3);

const app = await launchApp({ timeout: 300000 });
try {
  const base = await app.run("return await window.__nirabTest.agent.getProjectsBase();");
  const product = path.join(base, "scan-bench");
  const put = (relative, text) => {
    const file = path.join(product, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  };
  put("package.json", JSON.stringify({ scripts: { build: "vite build", test: "vitest run" } }));
  put(".env.local", "VITE_SUPABASE_URL=https://x.supabase.co\nVITE_SUPABASE_ANON_KEY=anon\n");
  for (let i = 0; i < sources; i++) {
    put(`src/features/f${i % 40}/Component${i}.tsx`, `// https://docs.example/c${i}\nexport const C${i} = () => <p>{import.meta.env.VITE_SUPABASE_URL} ${"x".repeat(600)}</p>;\n`);
  }
  for (let i = 0; i < tests; i++) put(`src/__tests__/t${i}.test.ts`, `it("works ${i}", () => {});\ntest("also ${i}", () => {});\n`);
  for (let i = 0; i < 2000; i++) put(`node_modules/pkg${i % 50}/file${i}.js`, "module.exports = 1;\n");

  const figures = [];
  for (let run = 0; run < runs; run++) {
    figures.push(
      await app.run(
        `try { const build = window.__nirabTest.build;
         const t0 = performance.now();
         let files = 0;
         await build.walkProjectTree(args[0], () => { files += 1; });
         const t1 = performance.now();
         const census = await build.testCensus(args[0]);
         const t2 = performance.now();
         const findings = await build.scanProductSecrets(args[0]);
         const t3 = performance.now();
         const scanned = [];
         await build.walkProjectTree(args[0], (relative, absolute) => { if (/\.tsx$|^\.env/.test(relative)) scanned.push(absolute); });
         const t4 = performance.now();
         const texts = [];
         for (let i = 0; i < scanned.length; i += 64) texts.push(...(await window.__NIRAB__.invoke("fs.readTextFiles", { paths: scanned.slice(i, i + 64) })));
         const t5 = performance.now();
         let matched = 0;
         for (const text of texts) matched += build.findSecretsInText(text).length;
         const t6 = performance.now();
         return { files, walkMs: t1 - t0, census, censusMs: t2 - t1, findings, scanMs: t3 - t2,
                  readCount: texts.length, readMs: t5 - t4, matchMs: t6 - t5, matched }; } catch (e) { return { error: String(e) }; }`,
        product,
      ),
    );
  }
  for (const [i, f] of figures.entries()) {
    if (f.error) throw new Error(f.error);
    console.log(
      `run ${i + 1}: walk ${f.files} files in ${f.walkMs.toFixed(0)} ms (${((f.files / f.walkMs) * 1000).toFixed(0)} files/s); ` +
        `census ${f.census.testFileCount} test files, ${f.census.testCaseCount} cases in ${f.censusMs.toFixed(0)} ms; ` +
        `secret scan ${f.findings.length} findings in ${f.scanMs.toFixed(0)} ms ` +
        `(${f.readCount} files read one batch at a time in ${f.readMs.toFixed(0)} ms, matched in ${f.matchMs.toFixed(0)} ms)`,
    );
  }
} catch (e) {
  console.log(app.log.slice(-3000));
  throw e;
} finally {
  await app.close();
}
