// Many answers of a few hundred bytes in a row, as a walk through a product folder gives them
// (folder listings and file reads through the file service): the application keeps answering
// and stays alive. An answer given long after its call, when the page has sent nothing else in
// between, still arrives whole.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { isAlive, launchApp } from "./harness.mjs";

describe("answers to the page", () => {
  let app;

  before(async () => {
    app = await launchApp({ timeout: 120000 });
  });

  after(async () => {
    await app?.close();
  });

  it("answers 6,000 folder listings and file reads of over a kilobyte without aborting", async () => {
    const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
    const folder = path.join(base, "many-answers");
    mkdirSync(folder, { recursive: true });
    for (let i = 0; i < 20; i++) writeFileSync(path.join(folder, `a-file-with-a-longer-name-${i}.txt`), "");
    writeFileSync(path.join(folder, "page.tsx"), "x".repeat(1200));
    const total = await app.run(
      `let total = 0;
       for (let i = 0; i < 3000; i++) {
         total += (await window.__NIRAB__.invoke("fs.readDir", { path: args[0] })).length;
         total += (await window.__NIRAB__.invoke("fs.readTextFile", { path: args[0] + "/page.tsx" })).length;
       }
       return total;`,
      folder,
    );
    assert.equal(total, 3000 * (21 + 1200));
    assert.ok(isAlive(await app.pid()));
  });

  it("delivers a kilobyte answer that comes long after a call with nothing else in between", async () => {
    const answer = await app.run(
      `const r = await window.__NIRAB__.invoke("exec", { program: "sh", args: ["-c", "sleep 15; head -c 3000 /dev/zero | tr '\\\\0' y"] });
       return { length: r.stdout.length, same: /^y+$/.test(r.stdout), code: r.code };`,
    );
    assert.deepEqual(answer, { length: 3000, same: true, code: 0 });
    assert.equal(await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');"), path.join(app.profile.home, "NirabProjects"));
  });
});
