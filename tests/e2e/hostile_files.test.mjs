// Files that another process or a full disk has turned against the application: a FIFO in the
// service token's place must not hold the start, and a write that fails on a full disk must
// leave the old content of the file it was replacing.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launchApp, makeProfile, isAlive, waitFor } from "./harness.mjs";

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
