// Command answers of any size reach the page intact and keep the application alive: file reads
// of tens of kilobytes, hundreds of them in a row (as publishing a product does), and small
// answers mixed in between.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { isAlive, launchApp } from "./harness.mjs";

describe("large command answers", () => {
  let app;
  let folder;

  before(async () => {
    app = await launchApp();
    folder = path.join(app.profile.home, "NirabProjects/p");
    mkdirSync(folder, { recursive: true });
    const text = Array.from({ length: 5000 }, (_, i) => `line ${i} ${"é".repeat(i % 7)}`).join("\n");
    writeFileSync(path.join(folder, "big.txt"), text);
    writeFileSync(path.join(folder, "big.bin"), Buffer.from(Array.from({ length: 70001 }, (_, i) => (i * 151 + 13) % 256)));
  });
  after(async () => app?.close());

  // Answers of megabytes leave the shell in pieces; the text has characters of two, three and
  // four bytes everywhere, so many a piece boundary falls inside one, and characters JSON escapes.
  it("delivers answers of megabytes intact, several at once, with small ones in between", async () => {
    const unit = 'line "é" — 😀 \\ \t tab\u0001 ';
    const text = Array.from({ length: 120000 }, (_, i) => `${i} ${unit}`).join("\n");
    const bytes = Buffer.from(Array.from({ length: 2_500_000 }, (_, i) => (i * 7919 + 3) % 256));
    writeFileSync(path.join(folder, "huge.txt"), text);
    writeFileSync(path.join(folder, "huge.bin"), bytes);
    const hash = (s) => {
      let h = 5381;
      for (let i = 0; i < s.length; i++) h = (h * 33 + s.charCodeAt(i)) | 0;
      return h;
    };
    const result = await app.run(
      `const n = window.__NIRAB__;
       const hash = ${hash.toString()};
       const [text, again, bytes, small] = await Promise.all([
         n.invoke("fs.readTextFile", { path: args[0] + "/huge.txt" }),
         n.invoke("fs.readTextFile", { path: args[0] + "/huge.txt" }),
         n.invoke("fs.readFile", { path: args[0] + "/huge.bin" }),
         n.invoke("fs.exists", { path: args[0] + "/huge.txt" }),
       ]);
       return { length: text.length, hash: hash(text), same: text === again, bytes: bytes.length, bytesHash: hash(bytes), small };`,
      folder,
    );
    assert.ok(Buffer.byteLength(text) > 3 * 1024 * 1024);
    assert.deepEqual(result, {
      length: text.length,
      hash: hash(text),
      same: true,
      bytes: bytes.toString("base64").length,
      bytesHash: hash(bytes.toString("base64")),
      small: true,
    });
  });

  // A long string leaves as its own text and a short one as JSON: both must give the same string,
  // NUL characters and replaced invalid bytes included, on either side of the piece size.
  it("gives a long text exactly as a short one, on either side of the piece size", async () => {
    const unit = Buffer.concat([
      Buffer.from('a\u0000b é — 😀 "\\ \t'),
      Buffer.from([0xff, 0xc3, 0x28, 0xe2, 0x82]),
      Buffer.from("\n"),
    ]);
    const repeats = Math.ceil((1536 * 1024) / unit.length);
    writeFileSync(path.join(folder, "unit.txt"), unit);
    writeFileSync(path.join(folder, "units.txt"), Buffer.concat(Array(repeats).fill(unit)));
    writeFileSync(path.join(folder, "edge0.txt"), "x".repeat(512 * 1024));
    writeFileSync(path.join(folder, "edge1.txt"), "x".repeat(512 * 1024) + "é");
    writeFileSync(path.join(folder, "edge2.txt"), "x".repeat(512 * 1024 - 1) + "😀");
    const result = await app.run(
      `const n = window.__NIRAB__;
       const read = (name) => n.invoke("fs.readTextFile", { path: args[0] + "/" + name });
       const one = await read("unit.txt");
       const many = await read("units.txt");
       const edges = await Promise.all(["edge0.txt", "edge1.txt", "edge2.txt"].map(read));
       return { one, same: many === one.repeat(args[1]), manyLength: many.length,
                edges: edges.map((text) => [text.length, text.slice(-3)]) };`,
      folder,
      repeats,
    );
    assert.equal(result.one, 'a\u0000b é — 😀 "\\ \t\ufffd\ufffd(\ufffd\n');
    assert.equal(result.same, true, `the long text differs (${result.manyLength} characters)`);
    assert.deepEqual(result.edges, [
      [524288, "xxx"],
      [524289, "xxé"],
      [524289, "x😀"],
    ]);
  });

  it("delivers 400 answers of tens of kilobytes, each intact, with small ones in between", async () => {
    const result = await app.run(
      `const n = window.__NIRAB__;
       const text = await n.invoke("fs.readTextFile", { path: args[0] + "/big.txt" });
       const bytes = await n.invoke("fs.readFile", { path: args[0] + "/big.bin" });
       let same = 0;
       for (let i = 0; i < 200; i++) {
         if ((await n.invoke("fs.readTextFile", { path: args[0] + "/big.txt" })) === text) same += 1;
         if ((await n.invoke("fs.readFile", { path: args[0] + "/big.bin" })) === bytes) same += 1;
         if (await n.invoke("fs.exists", { path: args[0] + "/big.txt" })) same += 0;
       }
       let missing = "";
       try { await n.invoke("fs.readTextFile", { path: args[0] + "/none.txt" }); } catch (error) { missing = String(error); }
       return { same, textLength: text.length, bytesLength: bytes.length, missing };`,
      folder,
    );
    assert.equal(result.same, 400);
    assert.equal(result.bytesLength, Buffer.alloc(70001).toString("base64").length);
    assert.ok(result.textLength > 40000);
    assert.match(result.missing, /none\.txt/);
    assert.ok(isAlive(await app.pid()));
    assert.equal(await app.run("return 1 + 1;"), 2);
  });
});
