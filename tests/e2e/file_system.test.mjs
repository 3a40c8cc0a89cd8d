// The file-system service on a real product folder: every operation the interface uses.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, linkSync, lstatSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchApp, makeProfile } from "./harness.mjs";

let app;
let product;
let outside;

before(async () => {
  const profile = makeProfile();
  product = path.join(profile.home, "NirabProjects", "shop");
  outside = path.join(profile.home, "outside");
  mkdirSync(path.join(product, "src"), { recursive: true });
  mkdirSync(outside);
  writeFileSync(path.join(product, "src", "App.tsx"), "export default 1;\n");
  writeFileSync(path.join(outside, "keep.txt"), "keep me\n");
  symlinkSync(path.join(outside, "keep.txt"), path.join(product, "keep-link"));
  symlinkSync(path.join(product, "src"), path.join(product, "src-link"));
  app = await launchApp({ profile });
});

after(async () => {
  await app?.close({ keepProfile: false });
});

const ok = async (command, args) => {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer)}`);
  return answer.value;
};

test("text and bytes are written and read back unchanged, in place or appended", async () => {
  const file = path.join(product, "NIRAB-SPEC.md");
  await ok("fs.writeTextFile", { path: file, contents: "# Dükkan\n" });
  await ok("fs.writeTextFile", { path: file, contents: "ikinci satır\n", append: true });
  assert.equal(await ok("fs.readTextFile", { path: file }), "# Dükkan\nikinci satır\n");

  const bytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
  const image = path.join(product, "nirab-annotation.png");
  await ok("fs.writeFile", { path: image, data: bytes.toString("base64") });
  assert.deepEqual(readFileSync(image), bytes);
  assert.equal(await ok("fs.readFile", { path: image }), bytes.toString("base64"));

  writeFileSync(path.join(product, "latin1.txt"), Buffer.from([0x66, 0xfc, 0x72]));
  assert.equal(await ok("fs.readTextFile", { path: path.join(product, "latin1.txt") }), "f\uFFFDr");
});

test("folders are made, listed with links as links, and files copied", async () => {
  const assets = path.join(product, "public", "assets");
  await ok("fs.mkdir", { path: assets, recursive: true });
  await ok("fs.mkdir", { path: assets, recursive: true });
  const again = await app.invoke("fs.mkdir", { path: assets });
  assert.equal(again.ok, false);
  assert.match(again.error, /File exists/);

  await ok("fs.copyFile", { fromPath: path.join(product, "src", "App.tsx"), toPath: path.join(assets, "copy.tsx") });
  assert.equal(readFileSync(path.join(assets, "copy.tsx"), "utf8"), "export default 1;\n");

  const entries = await ok("fs.readDir", { path: product });
  const byName = Object.fromEntries(entries.map((entry) => [entry.name, entry]));
  assert.deepEqual(byName.src, { name: "src", isDirectory: true, isFile: false, isSymlink: false });
  assert.deepEqual(byName["src-link"], { name: "src-link", isDirectory: false, isFile: false, isSymlink: true });
  assert.deepEqual(byName["keep-link"], { name: "keep-link", isDirectory: false, isFile: false, isSymlink: true });
  assert.equal(byName["NIRAB-SPEC.md"]?.isFile, true);
});

test("metadata, existence and removal treat a link as itself", async () => {
  const info = await ok("fs.stat", { path: path.join(product, "src", "App.tsx") });
  assert.equal(info.isFile, true);
  assert.equal(info.size, 18);
  assert.ok(Math.abs(info.mtime - Date.now()) < 600000);
  assert.equal(info.nlink, 1);
  const link = await ok("fs.lstat", { path: path.join(product, "keep-link") });
  assert.equal(link.isSymlink, true);
  // A second name of a file outside the folder is told apart by its count of links.
  linkSync(path.join(outside, "keep.txt"), path.join(product, "hard-link.txt"));
  const hard = await ok("fs.lstat", { path: path.join(product, "hard-link.txt") });
  assert.deepEqual([hard.isFile, hard.nlink], [true, 2]);
  await ok("fs.remove", { path: path.join(product, "hard-link.txt") });
  // In a product folder not even a link's target is looked at: the link is described itself.
  const followed = await ok("fs.stat", { path: path.join(product, "keep-link") });
  assert.deepEqual([followed.isSymlink, followed.isFile], [true, false]);

  assert.equal(await ok("fs.exists", { path: path.join(product, "src", "App.tsx") }), true);
  assert.equal(await ok("fs.exists", { path: path.join(product, "missing.txt") }), false);
  // A link in a product is never followed: it is nothing there.
  assert.equal(await ok("fs.exists", { path: path.join(product, "src-link") }), false);
  assert.equal(await ok("fs.exists", { path: path.join(product, "src-link", "App.tsx") }), false);

  // A link's own text, wherever it points; a file that is no link has none.
  assert.equal(await ok("fs.readLink", { path: path.join(product, "keep-link") }), path.join(outside, "keep.txt"));
  symlinkSync("../shop/src", path.join(product, "relative-link"));
  assert.equal(await ok("fs.readLink", { path: path.join(product, "relative-link") }), "../shop/src");
  const notLink = await app.invoke("fs.readLink", { path: path.join(product, "src", "App.tsx") });
  assert.equal(notLink.ok, false);
  assert.match(notLink.error, /cannot read the link/);
  const outsideLink = await app.invoke("fs.readLink", { path: path.join(outside, "keep.txt") });
  assert.equal(outsideLink.ok, false);
  assert.match(outsideLink.error, /forbidden path/);

  // Removing the link leaves what it points to.
  await ok("fs.remove", { path: path.join(product, "keep-link") });
  assert.equal(existsSync(path.join(product, "keep-link")), false);
  assert.equal(readFileSync(path.join(outside, "keep.txt"), "utf8"), "keep me\n");

  const notEmpty = await app.invoke("fs.remove", { path: path.join(product, "public") });
  assert.equal(notEmpty.ok, false);
  await ok("fs.remove", { path: path.join(product, "public"), recursive: true });
  assert.equal(existsSync(path.join(product, "public")), false);
  assert.ok(lstatSync(path.join(product, "src-link")).isSymbolicLink());
});

test("many files are read in one call: each text in order, null where a file is missing or outside the folder", async () => {
  const a = path.join(product, "src", "App.tsx");
  const b = path.join(product, "src", "b.ts");
  writeFileSync(b, "é\u0001\"\n");
  const texts = await ok("fs.readTextFiles", {
    paths: [a, path.join(product, "none.ts"), path.join(outside, "keep.txt"), path.join(product, "keep-link"), b, a],
  });
  assert.deepEqual(texts, ["export default 1;\n", null, null, null, "é\u0001\"\n", "export default 1;\n"]);
  assert.deepEqual(await ok("fs.readTextFiles", { paths: [] }), []);
  const tooMany = await app.invoke("fs.readTextFiles", { paths: Array.from({ length: 1001 }, () => a) });
  assert.equal(tooMany.ok, false);
  assert.match(String(tooMany.error), /more than 1000 paths/);
});

test("a call of many reads answers every kind of path exactly as one read of it does", async () => {
  const other = path.join(product, "..", "other");
  mkdirSync(path.join(other, "lib"), { recursive: true });
  writeFileSync(path.join(other, "lib", "key.ts"), "export const k = 2;\n");
  symlinkSync(path.join(other, "lib"), path.join(product, "lib-link"));
  symlinkSync(path.join(outside, "keep.txt"), path.join(other, "lib", "out-link.txt"));
  execFileSync("mkfifo", [path.join(product, "pipe")], { timeout: 10000, killSignal: "SIGKILL" });
  const paths = [
    path.join(product, "src", "App.tsx"),
    `${product}/src-link/App.tsx`,
    `${product}/lib-link/key.ts`,
    `${product}/lib-link/out-link.txt`,
    `${product}/src/../src/App.tsx`,
    `${product}/./src/App.tsx`,
    `${product}//src/App.tsx`,
    `${product}/../other/lib/key.ts`,
    `${product}/../../outside/keep.txt`,
    `${product}/src/`,
    `${product}/src`,
    `${product}/pipe`,
    `${product}/keep-link`,
    `${product}/none.ts`,
    path.join(outside, "keep.txt"),
    "src/App.tsx",
  ];
  const one = [];
  for (const file of paths) {
    const answer = await app.invoke("fs.readTextFile", { path: file });
    one.push(answer.ok ? answer.value : null);
  }
  // No link is followed in a product folder, into the product itself or into another, and no
  // ".." is taken there.
  assert.deepEqual(one, [
    "export default 1;\n", null, null, null,
    null, "export default 1;\n", "export default 1;\n", null,
    null, null, null, null, null, null, null, null,
  ]);
  assert.deepEqual(await ok("fs.readTextFiles", { paths }), one);
  const listed = await ok("fs.readDir", { path: product });
  assert.deepEqual(listed.find((entry) => entry.name === "pipe"), { name: "pipe", isDirectory: false, isFile: false, isSymlink: false });
});
