// Files that another process or a full disk has turned against the application: a FIFO in the
// service token's place must not hold the start, a folder swapped for a link while the page
// writes must never lead a write outside the projects folder, and a write that fails on a full
// disk must leave the old content of the file it was replacing.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { buildDir, launchApp, makeProfile, isAlive, waitFor } from "./harness.mjs";

const flipFolder = path.join(buildDir, "tests/flip_folder");

let app;
let profile;
before(async () => {
  profile = makeProfile();
  const data = path.join(profile.dataHome, "app.nirab.nirab");
  mkdirSync(data, { recursive: true });
  execFileSync("mkfifo", [path.join(data, "nirab.token")]);
  app = await launchApp({ profile });
});
after(async () => {
  await app?.close({ keepProfile: false });
  profile?.cleanup();
});

test("a FIFO in place of the service token reads as no token, and the window comes up", async () => {
  assert.deepEqual(await app.invoke("nirab_token_get"), { ok: true, value: null });
});

// Another process swaps the folder the page writes into with a link to a folder outside, as fast
// as it can; whichever way each write's check and its use fall, nothing may land outside.
test("a folder flipped to a link while the page writes never puts a file outside", async () => {
  const product = path.join(profile.home, "NirabProjects", "racing");
  const assets = path.join(product, "assets");
  const outside = path.join(profile.home, "outside");
  mkdirSync(assets, { recursive: true });
  mkdirSync(outside);
  symlinkSync(outside, path.join(product, "assets-link"));
  writeFileSync(path.join(product, "logo.png"), "logo");
  const flipper = spawn(flipFolder, [assets, path.join(product, "assets-link")], { stdio: "ignore" });
  try {
    await app.runLong(
      `const [folder, logo] = args;
       const invoke = (cmd, a) => window.__NIRAB__.invoke(cmd, a).catch(() => {});
       for (let i = 0; i < 300; i++) {
         await invoke("fs.writeTextFile", { path: folder + "/note-" + i + ".txt", contents: "x", append: false });
         await invoke("fs.writeFile", { path: folder + "/data-" + i, data: "eA==", append: false });
         await invoke("fs.copyFile", { fromPath: logo, toPath: folder + "/copy-" + i + ".png" });
         await invoke("copy_file", { src: logo, dest: folder + "/picked-" + i + ".png" });
         await invoke("fs.mkdir", { path: folder + "/made-" + i + "/inner", recursive: true });
       }`,
      assets,
      path.join(product, "logo.png"),
    );
  } finally {
    flipper.kill("SIGKILL");
  }
  assert.deepEqual(readdirSync(outside), []);
});

// A small file system of its own, filled up, holds the product's files (root may mount one).
test("a write that fails on a full disk leaves the old content of every file", { skip: process.getuid() !== 0 && "needs root to mount a tmpfs" }, async () => {
  const product = path.join(profile.home, "NirabProjects", "full");
  mkdirSync(product, { recursive: true });
  execFileSync("mount", ["-t", "tmpfs", "-o", "size=256k", "tmpfs", product]);
  try {
    const files = {
      "NIRAB-SPEC.md": "# The old spec\n",
      "logo.png": Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]),
      ".env.local": "BACKEND_URL=https://backend.example\n",
    };
    for (const [name, content] of Object.entries(files)) writeFileSync(path.join(product, name), content);
    // Fills what is left, but for less than one block.
    try {
      writeFileSync(path.join(product, "filler"), Buffer.alloc(1024 * 1024));
    } catch {}
    const big = "x".repeat(64 * 1024);
    const source = path.join(profile.home, "NirabProjects", "big-logo.png");
    writeFileSync(source, Buffer.alloc(64 * 1024, 7));
    const at = (name) => path.join(product, name);
    const attempts = [
      ["fs.writeTextFile", { path: at("NIRAB-SPEC.md"), contents: big, append: false }],
      ["fs.writeTextFile", { path: at(".env.local"), contents: big, append: true }],
      ["fs.writeFile", { path: at("logo.png"), data: Buffer.from(big).toString("base64"), append: false }],
      ["fs.copyFile", { fromPath: source, toPath: at("logo.png") }],
      ["copy_file", { src: source, dest: at("logo.png") }],
    ];
    for (const [cmd, args] of attempts) {
      const outcome = await app.invoke(cmd, args);
      assert.equal(outcome.ok, false, `${cmd} succeeded on a full disk`);
      assert.match(String(outcome.error), /No space left on device/, cmd);
    }
    for (const [name, content] of Object.entries(files))
      assert.deepEqual(readFileSync(path.join(product, name)), Buffer.from(content), name);
  } finally {
    execFileSync("umount", [product]);
  }
});

test("the application still ends on SIGTERM", async () => {
  const pid = await app.pid();
  process.kill(pid, "SIGTERM");
  await waitFor(() => !isAlive(pid), { what: "the application to exit" });
});
