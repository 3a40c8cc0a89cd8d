// A loopback HTTPS server for tests, with a certificate authority made fresh for each run:
// the application's children (curl) trust it through CURL_CA_BUNDLE and nothing else does.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";

function openssl(args, cwd) {
  execFileSync("openssl", args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
}

// A CA and a certificate for localhost and 127.0.0.1 signed by it.
export function makeTestCertificates() {
  const folder = mkdtempSync(path.join(tmpdir(), "nirab-test-ca-"));
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  openssl(["req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
    "-subj", "/CN=Nirab Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], folder);
  openssl(["req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"], folder);
  writeFileSync(path.join(folder, "server.ext"),
    "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n" +
    "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
    "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"], folder);
  return {
    caFile: path.join(folder, "ca.pem"),
    key: readFileSync(path.join(folder, "server.key")),
    cert: readFileSync(path.join(folder, "server.pem")),
    cleanup: () => rmSync(folder, { recursive: true, force: true }),
  };
}

// Serves `routes` (path -> (request, response) handler) on an ephemeral loopback port.
export async function startHttpsServer(certificates, routes) {
  const requests = [];
  const server = createServer({ key: certificates.key, cert: certificates.cert }, (request, response) => {
    requests.push(request.url);
    const route = routes[request.url];
    if (route) return route(request, response);
    response.writeHead(404, { "content-type": "text/plain" });
    response.end("not found\n");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: (route) => `https://localhost:${port}${route}`,
    requests,
    // A request a route still holds open is cut off.
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
