// When 127.0.0.1 cannot be bound the application runs without web edit: `web_edit_port` answers
// null and every other command works.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readlinkSync } from "node:fs";
import path from "node:path";
import { binary, buildDir, launchApp } from "./harness.mjs";

const wrapper = path.join(path.dirname(new URL(import.meta.url).pathname), "fixtures", "no-loopback-launch.sh");

test("without a bindable loopback address web_edit_port is null and the rest works", async () => {
  const app = await launchApp({ program: wrapper, env: { NIRAB_REAL_PROGRAM: binary } });
  try {
    // The condition holds: the program runs in a network namespace other than ours.
    const pid = await app.pid();
    assert.notEqual(readlinkSync(`/proc/${pid}/ns/net`), readlinkSync("/proc/self/ns/net"));

    assert.deepEqual(await app.invoke("web_edit_port"), { ok: true, value: null });

    assert.deepEqual(await app.invoke("web_proxy_script_path"), {
      ok: true,
      value: path.join(buildDir, "resources", "nirab-proxy.mjs"),
    });
    const opened = await app.invoke("web_edit_open", { projectDir: "/p" });
    assert.match(opened.value, /^[0-9a-f]{48}$/);
    assert.deepEqual(await app.invoke("web_edit_ack", { id: opened.value, status: "accepted" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("nirab_token_set", { token: "t-1" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("nirab_token_get"), { ok: true, value: "t-1" });
    assert.deepEqual(await app.invoke("nirab_projects_base"), {
      ok: true,
      value: path.join(app.profile.home, "NirabProjects"),
    });
    assert.deepEqual(await app.invoke("read_env", { name: "HOME" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("detect_android_sdk"), { ok: true, value: null });
  } finally {
    await app.close();
  }
});
