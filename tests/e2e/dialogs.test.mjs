// The native dialogs, answered with the keyboard as a founder would.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { launchApp, sleep } from "./harness.mjs";

const run = promisify(execFile);
let app;

before(async () => {
  app = await launchApp();
});
after(async () => {
  await app?.close();
});

// Waits for the window titled `title`, gives it the focus and presses `keys` in turn.
async function answer(title, ...keys) {
  const { stdout } = await run("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${title}$`], { env: app.env });
  const id = stdout.trim().split("\n")[0];
  await run("xdotool", ["windowfocus", "--sync", id], { env: app.env });
  await sleep(300);
  for (const key of keys) {
    await run("xdotool", ["key", key], { env: app.env });
    await sleep(300);
  }
}

const ask = (command, args) =>
  app.run(
    `try { return { ok: true, value: await window.__NIRAB__.invoke(args[0], args[1]) }; } catch (error) { return { ok: false, error }; }`,
    command,
    args,
  );

test("a confirmation with its own button labels answers true when confirmed and false when dismissed", async () => {
  const options = { message: "A build is in progress. Stop it?", title: "Stop the build", kind: "warning", okLabel: "Stop", cancelLabel: "Keep building" };
  let pending = ask("dialog.confirm", options);
  await answer("Stop the build", "Return");
  assert.deepEqual(await pending, { ok: true, value: true });

  pending = ask("dialog.confirm", options);
  await answer("Stop the build", "Escape");
  assert.deepEqual(await pending, { ok: true, value: false });

  pending = ask("dialog.message", { message: "Saved.", title: "Note" });
  await answer("Note", "Return");
  assert.deepEqual(await pending, { ok: true, value: null });
});

test("the file-open picker offers only the filter's files, several at once, and an empty answer when cancelled", async () => {
  const folder = path.join(app.profile.home, "pictures");
  mkdirSync(folder, { recursive: true });
  for (const name of ["Logo.PNG", "photo.webp", "notes.txt"]) writeFileSync(path.join(folder, name), "x");
  const options = {
    title: "Pick images",
    multiple: true,
    defaultPath: folder,
    filters: [{ name: "Görseller", extensions: ["png", "jpg", "jpeg", "gif", "svg", "webp", "avif", "ico"] }],
  };
  let pending = ask("dialog.open", options);
  await answer("Pick images", "ctrl+a", "Return");
  const picked = await pending;
  assert.equal(picked.ok, true, JSON.stringify(picked));
  assert.deepEqual([...picked.value].sort(), [path.join(folder, "Logo.PNG"), path.join(folder, "photo.webp")]);

  pending = ask("dialog.open", options);
  await answer("Pick images", "Escape");
  assert.deepEqual(await pending, { ok: true, value: null });

  const bad = await ask("dialog.open", { filters: [{ name: "no extensions" }] });
  assert.equal(bad.ok, false);
  assert.match(bad.error, /each filter needs a `name` and a list of `extensions`/);
});
