// Many answers of a few hundred bytes in a row, as a walk through a product folder gives them
// (folder listings and file reads through the file service): the application keeps answering
// and stays alive. An answer given long after its call, when the page has sent nothing else in
// between, still arrives whole. A call nested far too deep is refused and the application goes on.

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

  it("refuses a call nested 100,000 deep with an error and answers the next call", async () => {
    const answers = await app.run(
      `const post = (text) => window.webkit.messageHandlers.shellBridge.postMessage(text).then(JSON.parse);
       // An event's payload is written out again for the page, the deepest walk a call can cause.
       const call = (deep) => '{"cmd":"event.emit","args":{"event":"deep","payload":' + deep + '}}';
       return {
         arrays: await post(call("[".repeat(100000) + "]".repeat(100000))),
         objects: await post(call('{"a":'.repeat(100000) + "0" + "}".repeat(100000))),
         inString: await post(call('"' + "[".repeat(100000) + '"')),
         deepButAllowed: await post(call("[".repeat(500) + "]".repeat(500))),
         next: await window.__NIRAB__.invoke("app.version"),
       };`,
    );
    for (const refused of [answers.arrays, answers.objects]) {
      assert.equal(refused.ok, false);
      assert.equal(refused.error, "call nested deeper than 512 levels");
    }
    assert.equal(answers.inString.ok, true, "brackets inside a string are text, not nesting");
    assert.equal(answers.deepButAllowed.ok, true);
    assert.equal(typeof answers.next, "string");
    assert.match(answers.next, /^\d+\.\d+\.\d+/);
    assert.ok(isAlive(await app.pid()));
  });
});
