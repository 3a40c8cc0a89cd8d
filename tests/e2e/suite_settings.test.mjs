// The settings the suite starts every window with: each address the application sends requests
// to is a stand-in's, or a loopback port that refuses at once, never the maker's own service,
// update server, AI vendor or code host; what a test names itself is kept beside them.

import assert from "node:assert/strict";
import { createServer } from "node:http";
import net from "node:net";
import { test } from "node:test";

import { launchApp, waitFor } from "./harness.mjs";

const refusing = "http://127.0.0.1:1";

// Every address the application itself sends requests to, as a window of the suite gets it.
const requestAddresses = {
  serviceBaseUrl: refusing,
  secondWebAddress: refusing,
  updateEndpointBase: `${refusing}/updates`,
  updateDownloadUrl: `${refusing}/updates/download`,
  anthropicApiBase: refusing,
  githubApiBase: refusing,
  githubPushBase: refusing,
  githubCloneBase: refusing,
};

// The only outside addresses left as shipped: pages the founder is shown or sent to in the
// browser, and the installer, which is fetched only with a digest.
const shownOnly = [
  "agentDocsUrl",
  "androidStudioUrl",
  "anthropicConsoleUrls.billing",
  "anthropicConsoleUrls.home",
  "anthropicConsoleUrls.keys",
  "githubNewTokenUrl",
  "installerUrl",
  "nodeDownloadUrl",
  "usagePolicyUrl",
];

// The settings that name a web address off this machine's loopback, by their dotted names.
function outsideAddresses(value, name = "") {
  if (typeof value === "string") {
    if (!/^(https?|wss?):\/\//i.test(value)) return [];
    return ["127.0.0.1", "localhost", "[::1]"].includes(new URL(value).hostname) ? [] : [name];
  }
  if (value && typeof value === "object")
    return Object.entries(value).flatMap(([key, inner]) => outsideAddresses(inner, name ? `${name}.${key}` : key));
  return [];
}

function connectionRefused(url) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve) => {
    const socket = net.connect({ host: hostname, port: Number(port) });
    socket.setTimeout(5000, () => {
      socket.destroy();
      resolve("no answer");
    });
    socket.on("connect", () => {
      socket.destroy();
      resolve("connected");
    });
    socket.on("error", (error) => resolve(error.code));
  });
}

const pageSettings = (app) => app.execute("return window.__NIRAB__.config;");

test("a window started without settings sends its requests to a loopback port that refuses them", async () => {
  const app = await launchApp();
  try {
    const config = await pageSettings(app);
    assert.deepEqual(Object.fromEntries(Object.keys(requestAddresses).map((key) => [key, config[key]])), requestAddresses);
    assert.equal(config.installerSha256, "");
    assert.deepEqual(outsideAddresses(config).sort(), shownOnly);
    assert.equal(await connectionRefused(refusing), "ECONNREFUSED");
  } finally {
    await app.close();
  }
});

test("a test's own stand-in is kept, the page asks it for its configuration at start, and the rest still refuse", async () => {
  const asked = [];
  const service = createServer((request, response) => {
    asked.push(`${request.method} ${request.url}`);
    response.writeHead(200, { "content-type": "application/json" });
    response.end("{}");
  });
  await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
  const standIn = `http://127.0.0.1:${service.address().port}`;
  try {
    const app = await launchApp({ settings: { serviceBaseUrl: standIn } });
    try {
      const config = await pageSettings(app);
      assert.deepEqual(
        Object.fromEntries(Object.keys(requestAddresses).map((key) => [key, config[key]])),
        { ...requestAddresses, serviceBaseUrl: standIn },
      );
      assert.deepEqual(outsideAddresses(config).sort(), shownOnly);
      await waitFor(() => asked.includes("GET /api/config"), { timeout: 20000, what: "the configuration request" });
    } finally {
      await app.close();
    }
  } finally {
    service.closeAllConnections();
    await new Promise((resolve) => service.close(resolve));
  }
});
