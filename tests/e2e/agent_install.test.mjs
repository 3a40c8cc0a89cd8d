// The interface's install flow in the real window: installAgent runs the native installer against
// a loopback HTTPS server, probes for the agent afterwards and tells the founder's failure kind.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile, repoRoot } from "./harness.mjs";
import { makeTestCertificates, startHttpsServer } from "./https_server.mjs";

const installer = readFileSync(path.join(repoRoot, "tests/fakes/claude_installer.sh"), "utf8");
const digest = createHash("sha256").update(installer).digest("hex");
const failing = "#!/usr/bin/env bash\necho 'mkdir: cannot create directory /opt/claude: Permission denied' >&2\nexit 1\n";

let certificates;
let server;

before(async () => {
  certificates = makeTestCertificates();
  const serve = (body) => (request, response) => {
    response.writeHead(200, { "content-type": "text/x-shellscript" });
    response.end(body);
  };
  server = await startHttpsServer(certificates, { "/install.sh": serve(installer), "/failing.sh": serve(failing) });
});

after(async () => {
  await server?.close();
  certificates?.cleanup();
});

// One launch; `agentOnPath` says whether the folder the installer writes to is on the PATH.
async function installThroughInterface({ url, sha256 = digest, agentOnPath = true }) {
  const profile = makeProfile();
  const agentBin = path.join(profile.home, ".local/bin");
  mkdirSync(path.join(profile.home, "tmp"));
  const app = await launchApp({
    profile,
    settings: { installerUrl: url, installerSha256: sha256 },
    env: {
      CURL_CA_BUNDLE: certificates.caFile,
      TMPDIR: path.join(profile.home, "tmp"),
      PATH: agentOnPath ? `${agentBin}:${process.env.PATH}` : process.env.PATH,
    },
  });
  try {
    return await app.run("return await window.__nirabTest.agent.installAgent();");
  } finally {
    await app.close();
  }
}

test("a successful install finds the agent and its version", async () => {
  const result = await installThroughInterface({ url: server.url("/install.sh") });
  assert.equal(result.ok, true);
  assert.equal(result.version, "2.1.3");
  assert.match(result.detail, /Claude Code installed to .*\/\.local\/bin\/claude/);
});

test("failures come back with the kind the founder is shown", async () => {
  const cases = [
    { name: "installed but not runnable", url: server.url("/install.sh"), agentOnPath: false, kind: "partial", detail: /Claude Code installed/ },
    { name: "host not found", url: "https://nirab-installer.invalid/install.sh", kind: "network", detail: /Could not resolve host/ },
    { name: "installer without permission", url: server.url("/failing.sh"), sha256: createHash("sha256").update(failing).digest("hex"), kind: "permission", detail: /Permission denied/ },
    { name: "tampered download", url: server.url("/install.sh"), sha256: "0".repeat(64), kind: "generic", detail: /SHA-256 digest mismatch/ },
  ];
  for (const c of cases) {
    const result = await installThroughInterface(c);
    assert.equal(result.ok, false, c.name);
    assert.equal(result.kind, c.kind, `${c.name}: ${result.detail}`);
    assert.match(result.detail, c.detail, c.name);
  }
});
