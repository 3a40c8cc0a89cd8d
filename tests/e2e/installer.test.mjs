// The agent installer from the real window, against a loopback HTTPS server whose certificate
// authority exists only for this run (handed to curl through CURL_CA_BUNDLE).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { launchApp, makeProfile, repoRoot } from "./harness.mjs";
import { makeTestCertificates, startHttpsServer } from "./https_server.mjs";

const goodScript = readFileSync(path.join(repoRoot, "tests/fakes/claude_installer.sh"), "utf8");
const goodDigest = createHash("sha256").update(goodScript).digest("hex");
// A download changed on the way: it would leave a mark if it ran.
const tamperedScript = goodScript.replace("Claude Code installed", "Claude Code INSTALLED") +
  'touch "$HOME/tampered-script-ran"\n';

let certificates;
let server;
let plain;

function serve(body) {
  return (request, response) => {
    response.writeHead(200, { "content-type": "text/x-shellscript" });
    response.end(body);
  };
}

before(async () => {
  certificates = makeTestCertificates();
  plain = createServer((request, response) => serve(goodScript)(request, response));
  await new Promise((resolve) => plain.listen(0, "127.0.0.1", resolve));
  const plainUrl = `http://127.0.0.1:${plain.address().port}/install.sh`;
  server = await startHttpsServer(certificates, {
    "/install.sh": serve(goodScript),
    "/tampered.sh": serve(tamperedScript),
    "/to-http": (request, response) => {
      response.writeHead(302, { location: plainUrl });
      response.end();
    },
    "/to-https": (request, response) => {
      response.writeHead(302, { location: server.url("/install.sh") });
      response.end();
    },
    // The connection and its TLS handshake done, then nothing more.
    "/silent.sh": () => {},
    "/drip.sh": (request, response) => {
      response.writeHead(200, { "content-type": "text/x-shellscript" });
      response.write("#");
      const drip = setInterval(() => response.write(" "), 300);
      response.on("close", () => clearInterval(drip));
    },
  });
});

after(async () => {
  await server?.close();
  await new Promise((resolve) => plain?.close(resolve));
  certificates?.cleanup();
});

// One launch with the installer settings; answers the install result and what it left behind.
async function install({ url, sha256, trustTestCa = true, settings = {} }) {
  const profile = makeProfile();
  const tmp = path.join(profile.home, "tmp");
  mkdirSync(tmp);
  const agentBin = path.join(profile.home, ".local/bin");
  const app = await launchApp({
    profile,
    settings: { installerUrl: url, installerSha256: sha256, ...settings },
    env: {
      CURL_CA_BUNDLE: trustTestCa ? certificates.caFile : null,
      TMPDIR: tmp,
      PATH: `${agentBin}:${process.env.PATH}`,
    },
  });
  try {
    const answer = await app.invoke("install_claude_code");
    const version = await app.invoke("exec", { program: "claude", args: ["--version"] });
    return {
      answer,
      version,
      leftInTmp: readdirSync(tmp),
      agentInstalled: existsSync(path.join(agentBin, "claude")),
      tamperedRan: existsSync(path.join(profile.home, "tampered-script-ran")),
    };
  } finally {
    await app.close({ keepProfile: false });
    profile.cleanup();
  }
}

test("a script with the configured digest runs and installs an agent that answers --version", async () => {
  for (const route of ["/install.sh", "/to-https"]) {
    const outcome = await install({ url: server.url(route), sha256: goodDigest.toUpperCase() });
    assert.equal(outcome.answer.ok, true, route);
    assert.equal(outcome.answer.value.code, 0, route);
    assert.match(outcome.answer.value.stdout, /^Claude Code installed to .*\/\.local\/bin\/claude\n$/, route);
    assert.equal(outcome.answer.value.stderr, "", route);
    assert.deepEqual(outcome.version, { ok: true, value: { stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 } });
    assert.deepEqual(outcome.leftInTmp, [], route);
  }
});

test("nothing runs unless the download matches a configured digest", async () => {
  const cases = [
    { name: "tampered script", url: server.url("/tampered.sh"), sha256: goodDigest, stderr: /SHA-256 digest mismatch/ },
    { name: "no digest configured", url: server.url("/install.sh"), sha256: "", stderr: /no expected SHA-256 digest/ },
    { name: "malformed digest", url: server.url("/install.sh"), sha256: "abc123", stderr: /not 64 hex digits/ },
  ];
  for (const c of cases) {
    const outcome = await install(c);
    assert.equal(outcome.answer.ok, true, c.name);
    assert.notEqual(outcome.answer.value.code, 0, c.name);
    assert.match(outcome.answer.value.stderr, c.stderr, c.name);
    assert.equal(outcome.answer.value.stdout, "", c.name);
    assert.equal(outcome.agentInstalled, false, c.name);
    assert.equal(outcome.tamperedRan, false, c.name);
    assert.deepEqual(outcome.leftInTmp, [], c.name);
  }
});

test("download failures answer curl's own message and run nothing", async () => {
  const cases = [
    { name: "404", url: server.url("/missing.sh"), code: 22, stderr: /^curl: \(22\) The requested URL returned error: 404\n$/ },
    { name: "redirect to http", url: server.url("/to-http"), code: 1, stderr: /^curl: \(1\) Protocol "http" not supported/ },
    { name: "http address", url: server.url("/install.sh").replace("https:", "http:"), code: 1, stderr: /^curl: \(1\) Protocol "http" not supported/ },
    { name: "untrusted certificate", url: server.url("/install.sh"), trustTestCa: false, code: 60, stderr: /^curl: \(60\) SSL certificate problem/ },
    { name: "unknown host", url: "https://nirab-installer.invalid/install.sh", code: 6, stderr: /^curl: \(6\) Could not resolve host: nirab-installer\.invalid\n$/ },
    // A server that accepts and stays silent, or drips, ends at the download's limit.
    { name: "silence after TLS", url: server.url("/silent.sh"), settings: { testRequestLimitMs: 1500 }, code: 28, stderr: /^curl: \(28\) Operation timed out after \d+ milliseconds with 0 bytes received\n$/ },
    { name: "a dripping download", url: server.url("/drip.sh"), settings: { testRequestLimitMs: 1500 }, code: 28, stderr: /^curl: \(28\) Operation timed out after \d+ milliseconds with \d+ bytes received\n$/ },
  ];
  for (const c of cases) {
    const outcome = await install({ ...c, sha256: goodDigest });
    assert.equal(outcome.answer.ok, true, c.name);
    assert.equal(outcome.answer.value.code, c.code, `${c.name}: ${outcome.answer.value.stderr}`);
    assert.match(outcome.answer.value.stderr, c.stderr, c.name);
    assert.equal(outcome.agentInstalled, false, c.name);
    assert.deepEqual(outcome.leftInTmp, [], c.name);
  }
});
