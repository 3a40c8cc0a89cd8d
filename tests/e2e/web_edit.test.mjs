// The web-edit loop through the real window: the page asks for the edit server's port, a note
// posted to the server arrives in the page as `nirab-web-edit`, and the page's `web_edit_ack`
// becomes the HTTP answer. Also the start-up hook's resource lookup in an installed layout.

import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { binary, buildDir, launchApp, waitFor } from "./harness.mjs";
import { pageToken, postNote } from "./workspace_support.mjs";

test("a note posted with the page's token reaches the page, and the page's answer goes back", async () => {
  const app = await launchApp();
  try {
    const port = await app.invoke("web_edit_port");
    assert.equal(port.ok, true);
    assert.equal(typeof port.value, "number");
    assert.ok(Number.isInteger(port.value) && port.value > 0 && port.value < 65536);

    await app.run(`window.__notes = []; window.__NIRAB__.listen("nirab-web-edit", (note) => window.__notes.push(note));`);
    const project = path.join(app.profile.home, "NirabProjects", "shop");
    const opened = await app.invoke("web_edit_open", { projectDir: project });
    assert.match(opened.value, /^[0-9a-f]{48}$/);
    const token = await pageToken(port.value, opened.value);

    const answer = postNote(port.value, { token, note: "Make it blue", sid: opened.value });
    // Read as the page's own JSON text: the driver's answer does not keep the members' order.
    const text = await waitFor(() => app.execute("return window.__notes[0] ? JSON.stringify(window.__notes[0]) : null"), {
      what: "the note event",
    });
    const note = JSON.parse(text);
    assert.deepEqual(Object.keys(note), ["id", "note", "project"]);
    assert.match(note.id, /^[0-9a-f]{48}$/);
    assert.equal(note.note, "Make it blue");
    assert.equal(note.project, project);

    assert.deepEqual(await app.invoke("web_edit_ack", { id: note.id, status: "needs_confirm" }), { ok: true, value: null });
    const reply = await answer;
    assert.equal(reply.status, 202);
    assert.deepEqual(await reply.json(), { status: "needs_confirm" });

    // Answering again, or an id never issued, changes nothing.
    assert.deepEqual(await app.invoke("web_edit_ack", { id: note.id, status: "accepted" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("web_edit_ack", { id: "f".repeat(48), status: "accepted" }), { ok: true, value: null });

    // A second panel for the same folder is a second, different id; both work.
    const again = await app.invoke("web_edit_open", { projectDir: project });
    assert.notEqual(again.value, opened.value);
    const second = postNote(port.value, { token, note: "And bigger", sid: again.value });
    const secondNote = await waitFor(() => app.execute("return window.__notes[1] || null"), { what: "the second note" });
    await app.invoke("web_edit_ack", { id: secondNote.id, status: "accepted" });
    assert.deepEqual(await (await second).json(), { status: "accepted" });

    // The build tree's resource folder is the program's own: build/test/resources holds the script.
    assert.deepEqual(await app.invoke("web_proxy_script_path"), {
      ok: true,
      value: path.join(buildDir, "resources", "nirab-proxy.mjs"),
    });
  } finally {
    await app.close();
  }
});

test("the web-edit commands check their arguments like every command", async () => {
  const app = await launchApp();
  try {
    const cases = [
      ["web_edit_open", {}, "invalid args `projectDir` for command `web_edit_open`: command web_edit_open missing required key projectDir"],
      ["web_edit_open", { projectDir: 7 }, "invalid args `projectDir` for command `web_edit_open`: invalid type: integer `7`, expected a string"],
      ["web_edit_ack", { status: "accepted" }, "invalid args `id` for command `web_edit_ack`: command web_edit_ack missing required key id"],
      ["web_edit_ack", { id: "x" }, "invalid args `status` for command `web_edit_ack`: command web_edit_ack missing required key status"],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await app.invoke(command, args), { ok: false, error }, command);
    }
    // Extra members are ignored; an empty folder is registered like any other.
    const opened = await app.invoke("web_edit_open", { projectDir: "", extra: true });
    assert.match(opened.value, /^[0-9a-f]{48}$/);
  } finally {
    await app.close();
  }
});

// An installed copy: <prefix>/bin/nirab with its resources in <prefix>/lib/nirab.
function installedLayout() {
  const prefix = mkdtempSync(path.join(tmpdir(), "nirab-installed-"));
  const program = path.join(prefix, "bin", "nirab");
  const resources = path.join(prefix, "lib", "nirab");
  mkdirSync(path.dirname(program), { recursive: true });
  copyFileSync(binary, program);
  chmodSync(program, 0o755);
  mkdirSync(resources, { recursive: true });
  copyFileSync(path.join(buildDir, "resources", "nirab-proxy.mjs"), path.join(resources, "nirab-proxy.mjs"));
  return { prefix, program, resources, cleanup: () => rmSync(prefix, { recursive: true, force: true }) };
}

function executable(file, body) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, body);
  chmodSync(file, 0o755);
}

test("an installed program finds its resources and puts the bundled node first on PATH", async () => {
  const layout = installedLayout();
  const marker = path.join(layout.prefix, "opener-ran");
  // Two runtimes: the one under resources/ wins. Its bin folder also holds a stand-in for the
  // desktop's opener, so a child started by name shows which folder PATH searches first.
  const bundled = path.join(layout.resources, "resources", "node", "bin");
  executable(path.join(bundled, "node"), "#!/bin/sh\necho v20.0.0\n");
  executable(path.join(bundled, "xdg-open"), `#!/bin/sh\nprintf '%s' "$1" > '${marker}'\n`);
  executable(path.join(layout.resources, "node", "bin", "node"), "#!/bin/sh\nexit 1\n");

  const app = await launchApp({ program: layout.program });
  try {
    assert.deepEqual(await app.invoke("web_proxy_script_path"), {
      ok: true,
      value: path.join(layout.resources, "nirab-proxy.mjs"),
    });
    const folder = path.join(app.profile.home, "NirabProjects", "shop");
    mkdirSync(folder, { recursive: true });
    assert.deepEqual(await app.invoke("open_path", { path: folder }), { ok: true, value: null });
    // The opener creates its marker before it writes the folder into it: wait for the content.
    await waitFor(() => existsSync(marker) && readFileSync(marker, "utf8") === folder, { what: "the bundled folder's opener" });

    // The desktop entry for the scheme names the installed program.
    const entry = path.join(app.profile.dataHome, "applications", "app.nirab.nirab.nirab-handler.desktop");
    await waitFor(() => existsSync(entry), { what: "the desktop entry" });
    assert.match(readFileSync(entry, "utf8"), new RegExp(`^Exec=${layout.program} %u$`, "m"));
  } finally {
    await app.close();
    layout.cleanup();
  }
});

test("without a proxy script or a node runtime the program runs on and says null", async () => {
  const layout = installedLayout();
  rmSync(path.join(layout.resources, "nirab-proxy.mjs"));
  const app = await launchApp({ program: layout.program });
  try {
    assert.deepEqual(await app.invoke("web_proxy_script_path"), { ok: true, value: null });
    const port = await app.invoke("web_edit_port");
    assert.equal(typeof port.value, "number");
    assert.equal((await app.invoke("nirab_projects_base")).ok, true);
  } finally {
    await app.close();
    layout.cleanup();
  }
});
