// The code host's REST calls of the GitHub export: who the token belongs to, and a private
// repository to push to. The token is the founder's, pasted for this one export; it is sent only
// in the Authorization header and kept nowhere.

import { fetchWithTimeout } from "../../agent/npmRunner";
import { githubApiBase, githubPushBase } from "./settings";

export const githubRequestTimeoutMs = 30_000;

// Codes of this export beyond the shared error table; the panel has their texts.
export const githubRepoPublic = "github-repo-public";
export const githubRepoTaken = "github-repo-taken";
// The host made the new repository public after all (an organisation's or an enterprise's
// policy can override the request): it is left empty.
export const githubRepoCreatedPublic = "github-repo-created-public";

export interface GithubRepo {
  owner: string;
  repo: string;
  htmlUrl: string;
  existed: boolean;
}

export function githubHeaders(token: string): Record<string, string> {
  return {
    Authorization: `Bearer ${token}`,
    Accept: "application/vnd.github+json",
    "X-GitHub-Api-Version": "2022-11-28",
  };
}

const unreachable = { timeout: "github-api", network: "github-api" };

async function readJson(reply: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await reply.json();
    return body && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export async function fetchGithubLogin(token: string, fetchFn: typeof fetch = fetch): Promise<string> {
  const reply = await fetchWithTimeout(`${githubApiBase()}/user`, { headers: githubHeaders(token) }, githubRequestTimeoutMs, unreachable, fetchFn);
  if (reply.status === 401) throw new Error("github-bad-token");
  if (!reply.ok) throw new Error("github-api");
  const login = text((await readJson(reply)).login);
  if (!login) throw new Error("github-api");
  return login;
}

// A name that already exists is pushed to only when it really is a private repository of this
// account: pushing the founder's code into a public one would publish it.
async function existingRepo(token: string, owner: string, name: string, fetchFn: typeof fetch): Promise<GithubRepo> {
  const address = `${githubApiBase()}/repos/${encodeURIComponent(owner)}/${encodeURIComponent(name)}`;
  const reply = await fetchWithTimeout(address, { headers: githubHeaders(token) }, githubRequestTimeoutMs, unreachable, fetchFn);
  if (reply.status === 401 || reply.status === 403) throw new Error("github-bad-token");
  if (reply.status === 404) throw new Error(githubRepoTaken);
  if (!reply.ok) throw new Error("github-api");
  const body = await readJson(reply);
  if (body.private !== true) throw new Error(githubRepoPublic);
  return {
    owner,
    repo: text(body.name) || name,
    htmlUrl: text(body.html_url) || `${githubPushBase()}/${owner}/${name}`,
    existed: true,
  };
}

export async function createGithubRepo(token: string, name: string, isPrivate = true, fetchFn: typeof fetch = fetch): Promise<GithubRepo> {
  const owner = await fetchGithubLogin(token, fetchFn);
  const reply = await fetchWithTimeout(
    `${githubApiBase()}/user/repos`,
    {
      method: "POST",
      headers: { ...githubHeaders(token), "Content-Type": "application/json" },
      body: JSON.stringify({ name, private: isPrivate, auto_init: false }),
    },
    githubRequestTimeoutMs,
    unreachable,
    fetchFn,
  );
  if (reply.status === 201) {
    const body = await readJson(reply);
    if (body.private !== true) throw new Error(githubRepoCreatedPublic);
    return { owner, repo: text(body.name) || name, htmlUrl: text(body.html_url) || `${githubPushBase()}/${owner}/${name}`, existed: false };
  }
  if (reply.status === 422) return existingRepo(token, owner, name, fetchFn);
  if (reply.status === 401 || reply.status === 403) throw new Error("github-bad-token");
  throw new Error("github-api");
}
