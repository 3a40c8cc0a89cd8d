// Stand-in for the code host in end-to-end tests: its REST calls of the GitHub export and git's
// smart HTTP through git's own backend (`git http-backend`, run as CGI), node's standard library
// only. Repositories are bare repositories under a temporary folder, so a test reads what was
// pushed with git itself.
//
//   const host = await startFakeGithub({ token: "ghp_…", login: "ayse" });
//   host.apiBase    http://localhost:<port>      (the setting githubApiBase)
//   host.pushBase   http://127.0.0.1:<port>/git  (the setting githubPushBase)
//   host.requests   every API request: { method, path, headers, body }
//   host.pushes     every git request: { method, path, service, authorized, authorization }
//   host.addRepo("shop", { private: false })     a repository the account already holds
//   host.repo("shop")  { private, bareDir } or null;  host.git("shop", ...args) runs git in it
//   host.addPublicRepo("acme", "shop", dir)  a public repository of another owner holding one
//                      commit of dir's files; anyone may clone it, nobody may push to it
//   host.createPublic(true)  new repositories are made public whatever the request asked (as an
//                      organisation's policy can), and the creation's answer says so
//   host.close()
//
// The API accepts only "Bearer <token>"; git accepts only Basic "x-access-token:<token>" and
// answers anything else 401 with a challenge, the way the host does. A public repository is
// read without credentials and refuses every push with 403.

import { execFileSync, spawn } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";

const pageOrigin = "nirab-app://localhost";
const httpBackend = "/usr/lib/git-core/git-http-backend";

function cors(origin) {
  if (origin !== pageOrigin) return {};
  return {
    "access-control-allow-origin": origin,
    "access-control-allow-methods": "GET, POST, OPTIONS",
    "access-control-allow-headers": "authorization, accept, content-type, x-github-api-version",
    vary: "origin",
  };
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks)));
    request.on("error", reject);
  });
}

export async function startFakeGithub({ token, login = "founder" } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), "nirab-fake-github-"));
  const repos = new Map();
  const requests = [];
  const pushes = [];
  let url = "";

  const bareDir = (name) => path.join(root, login, `${name}.git`);
  function addRepo(name, { private: isPrivate = true } = {}) {
    execFileSync("git", ["init", "-q", "--bare", "-b", "main", bareDir(name)]);
    repos.set(name, { private: isPrivate, bareDir: bareDir(name) });
    return repos.get(name);
  }
  const publicRepos = new Set();
  let createsPublic = false;
  function addPublicRepo(owner, name, sourceDir) {
    const work = mkdtempSync(path.join(tmpdir(), "nirab-fake-github-public-"));
    try {
      cpSync(sourceDir, work, { recursive: true });
      const git = (...args) => execFileSync("git", ["-c", "user.email=owner@example.com", "-c", "user.name=Owner", ...args], { cwd: work, timeout: 30000 });
      git("init", "-q", "-b", "main");
      git("add", "-A");
      git("commit", "-q", "-m", "First version");
      const bare = path.join(root, owner, `${name}.git`);
      execFileSync("git", ["clone", "-q", "--bare", work, bare], { timeout: 30000 });
      publicRepos.add(`/git/${owner}/${name}.git`);
      return bare;
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  }
  const publicRepoOf = (pathname) => [...publicRepos].find((prefix) => pathname === prefix || pathname.startsWith(`${prefix}/`)) ?? null;
  const htmlUrl = (name) => `${url}/git/${login}/${name}`;
  const repoJson = (name) => ({ name, full_name: `${login}/${name}`, private: repos.get(name).private, html_url: htmlUrl(name) });

  function answer(response, origin, status, json) {
    response.writeHead(status, { ...cors(origin), "content-type": "application/json" });
    response.end(json === undefined ? "" : JSON.stringify(json));
  }

  async function api(request, response, pathname) {
    const origin = request.headers.origin;
    if (request.method === "OPTIONS") {
      response.writeHead(origin === pageOrigin ? 204 : 403, cors(origin)).end();
      return;
    }
    const body = (await readBody(request)).toString("utf8");
    requests.push({ method: request.method, path: pathname, headers: request.headers, body });
    if (request.headers.authorization !== `Bearer ${token}`) return answer(response, origin, 401, { message: "Bad credentials" });
    if (request.method === "GET" && pathname === "/user") return answer(response, origin, 200, { login });
    if (request.method === "POST" && pathname === "/user/repos") {
      let sent;
      try {
        sent = JSON.parse(body);
      } catch {
        return answer(response, origin, 400, { message: "Problems parsing JSON" });
      }
      if (typeof sent.name !== "string" || !/^[A-Za-z0-9._-]{1,100}$/.test(sent.name)) return answer(response, origin, 422, { message: "Validation Failed" });
      if (repos.has(sent.name)) return answer(response, origin, 422, { message: "Repository creation failed.", errors: [{ message: "name already exists on this account" }] });
      addRepo(sent.name, { private: sent.private === true && !createsPublic });
      return answer(response, origin, 201, repoJson(sent.name));
    }
    const match = /^\/repos\/([^/]+)\/([^/]+)$/.exec(pathname);
    if (request.method === "GET" && match) {
      const [, owner, name] = match.map(decodeURIComponent);
      if (owner !== login || !repos.has(name)) return answer(response, origin, 404, { message: "Not Found" });
      return answer(response, origin, 200, repoJson(name));
    }
    answer(response, origin, 404, { message: "Not Found" });
  }

  // git's smart HTTP, behind the host's basic authentication.
  async function gitRequest(request, response, pathname, search) {
    const authorization = request.headers.authorization ?? null;
    const authorized = authorization === `Basic ${Buffer.from(`x-access-token:${token}`).toString("base64")}`;
    const service = new URLSearchParams(search).get("service") ?? pathname.split("/").pop();
    pushes.push({ method: request.method, path: pathname, service, authorized, authorization });
    const readOnly = publicRepoOf(pathname) !== null;
    if (readOnly && service === "git-receive-pack") {
      response.writeHead(403, { "content-type": "text/plain" });
      response.end("Write access to this repository is not granted.\n");
      return;
    }
    if (!authorized && !readOnly) {
      response.writeHead(401, { "www-authenticate": 'Basic realm="GitHub"', "content-type": "text/plain" });
      response.end("Authentication required\n");
      return;
    }
    const body = await readBody(request);
    const child = spawn(httpBackend, [], {
      env: {
        PATH: process.env.PATH,
        GIT_PROJECT_ROOT: root,
        GIT_HTTP_EXPORT_ALL: "1",
        ...(readOnly ? {} : { REMOTE_USER: "x-access-token" }),
        REMOTE_ADDR: "127.0.0.1",
        REQUEST_METHOD: request.method,
        PATH_INFO: pathname.slice("/git".length),
        QUERY_STRING: search.replace(/^\?/, ""),
        CONTENT_TYPE: request.headers["content-type"] ?? "",
        CONTENT_LENGTH: String(body.length),
        ...(request.headers["content-encoding"] ? { HTTP_CONTENT_ENCODING: request.headers["content-encoding"] } : {}),
        ...(request.headers["git-protocol"] ? { GIT_PROTOCOL: request.headers["git-protocol"] } : {}),
      },
    });
    const output = [];
    child.stdout.on("data", (chunk) => output.push(chunk));
    child.stderr.resume();
    // git's backend may answer (a refused push, an error) and exit before it has read the whole
    // request body: the pipe then breaks, and what counts is the answer it gave.
    child.stdin.on("error", () => {});
    child.stdin.end(body);
    await new Promise((resolve) => child.on("close", resolve));
    const all = Buffer.concat(output);
    const split = all.indexOf("\r\n\r\n");
    const headerText = all.subarray(0, split < 0 ? 0 : split).toString("latin1");
    const headers = {};
    let status = 200;
    for (const line of headerText.split("\r\n")) {
      const colon = line.indexOf(":");
      if (colon < 0) continue;
      const name = line.slice(0, colon).trim();
      const value = line.slice(colon + 1).trim();
      if (name.toLowerCase() === "status") status = Number(value.split(" ")[0]);
      else headers[name] = value;
    }
    response.writeHead(status, headers);
    response.end(all.subarray(split < 0 ? 0 : split + 4));
  }

  function handle(request, response) {
    const parsed = new URL(request.url, "http://localhost");
    const run = parsed.pathname.startsWith("/git/") ? gitRequest(request, response, parsed.pathname, parsed.search) : api(request, response, parsed.pathname);
    run.catch(() => response.destroy());
  }

  const servers = [];
  const listen = (host, wanted) =>
    new Promise((resolve, reject) => {
      const server = createServer(handle);
      server.once("error", reject);
      server.listen(wanted, host, () => {
        servers.push(server);
        resolve(server.address().port);
      });
    });
  const port = await listen("127.0.0.1", 0);
  await listen("::1", port).catch(() => {});
  url = `http://127.0.0.1:${port}`;

  return {
    apiBase: `http://localhost:${port}`,
    pushBase: `${url}/git`,
    requests,
    pushes,
    addRepo,
    addPublicRepo,
    createPublic(on) {
      createsPublic = on;
    },
    repo: (name) => repos.get(name) ?? null,
    git: (name, ...args) => execFileSync("git", ["--git-dir", bareDir(name), ...args], { encoding: "utf8" }),
    close() {
      return Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve)))).finally(() => rmSync(root, { recursive: true, force: true }));
    },
  };
}
