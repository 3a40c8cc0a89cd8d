import { afterEach, describe, expect, it, vi } from "vitest";

import { createGithubRepo, fetchGithubLogin, githubHeaders } from "./githubApi";

interface Reply {
  status: number;
  json?: unknown;
}

// A code host that answers each endpoint from the table, and remembers what it was asked.
function host(replies: Record<string, Reply | "down">) {
  const asked: { method: string; url: string; headers: Record<string, string>; body: unknown }[] = [];
  const fetchFn = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    const method = init?.method ?? "GET";
    const path = new URL(String(url)).pathname;
    asked.push({ method, url: String(url), headers: init?.headers as Record<string, string>, body: init?.body ? JSON.parse(String(init.body)) : null });
    const reply = replies[`${method} ${path}`];
    if (!reply || reply === "down") throw new TypeError("Failed to fetch");
    return new Response(reply.json === undefined ? null : JSON.stringify(reply.json), { status: reply.status });
  });
  return { fetchFn: fetchFn as unknown as typeof fetch, asked };
}

const login = { status: 200, json: { login: "ayse" } };

afterEach(() => vi.restoreAllMocks());

describe("the code host's answers", () => {
  it("sends the token only as a bearer header with the API's version", async () => {
    const { fetchFn, asked } = host({ "GET /user": login, "POST /user/repos": { status: 201, json: { name: "shop", private: true, html_url: "https://github.com/ayse/shop" } } });
    await createGithubRepo("ghp_abc", "shop", true, fetchFn);
    expect(githubHeaders("ghp_abc")).toEqual({ Authorization: "Bearer ghp_abc", Accept: "application/vnd.github+json", "X-GitHub-Api-Version": "2022-11-28" });
    expect(asked.map((a) => `${a.method} ${a.url}`)).toEqual(["GET https://api.github.com/user", "POST https://api.github.com/user/repos"]);
    expect(asked[1].headers).toMatchObject({ Authorization: "Bearer ghp_abc", "Content-Type": "application/json" });
    expect(asked[1].body).toEqual({ name: "shop", private: true, auto_init: false });
  });

  it.each<[string, Record<string, Reply | "down">, object | string]>([
    ["created", { "POST /user/repos": { status: 201, json: { name: "shop", private: true, html_url: "https://github.com/ayse/shop" } } }, { owner: "ayse", repo: "shop", htmlUrl: "https://github.com/ayse/shop", existed: false }],
    ["created, but public after all: not pushed to", { "POST /user/repos": { status: 201, json: { name: "shop", private: false, html_url: "https://github.com/ayse/shop" } } }, "github-repo-created-public"],
    ["created, with no privacy in the answer: not pushed to", { "POST /user/repos": { status: 201, json: { name: "shop" } } }, "github-repo-created-public"],
    [
      "422 and the name is a private repository: pushed to",
      { "POST /user/repos": { status: 422, json: { message: "name already exists" } }, "GET /repos/ayse/shop": { status: 200, json: { name: "shop", private: true, html_url: "https://github.com/ayse/shop" } } },
      { owner: "ayse", repo: "shop", htmlUrl: "https://github.com/ayse/shop", existed: true },
    ],
    [
      "422 and the name is a public repository: refused",
      { "POST /user/repos": { status: 422 }, "GET /repos/ayse/shop": { status: 200, json: { name: "shop", private: false } } },
      "github-repo-public",
    ],
    ["422 and no privacy in the answer: refused as public", { "POST /user/repos": { status: 422 }, "GET /repos/ayse/shop": { status: 200, json: { name: "shop" } } }, "github-repo-public"],
    ["422 and the repository cannot be read: the name is taken", { "POST /user/repos": { status: 422 }, "GET /repos/ayse/shop": { status: 404 } }, "github-repo-taken"],
    ["422 and the read is refused: a bad token", { "POST /user/repos": { status: 422 }, "GET /repos/ayse/shop": { status: 403 } }, "github-bad-token"],
    ["422 and the read fails otherwise", { "POST /user/repos": { status: 422 }, "GET /repos/ayse/shop": { status: 500 } }, "github-api"],
    ["422 and the host is gone", { "POST /user/repos": { status: 422 }, "GET /repos/ayse/shop": "down" }, "github-api"],
    ["401 on create", { "POST /user/repos": { status: 401 } }, "github-bad-token"],
    ["403 on create", { "POST /user/repos": { status: 403 } }, "github-bad-token"],
    ["500 on create", { "POST /user/repos": { status: 500 } }, "github-api"],
    ["no answer on create", { "POST /user/repos": "down" }, "github-api"],
  ])("%s", async (_, replies, expected) => {
    const { fetchFn } = host({ "GET /user": login, ...replies });
    const result = createGithubRepo("ghp_abc", "shop", true, fetchFn);
    if (typeof expected === "string") await expect(result).rejects.toThrow(new RegExp(`^${expected}$`));
    else await expect(result).resolves.toEqual(expected);
  });

  it.each<[Reply | "down", string]>([
    [{ status: 401 }, "github-bad-token"],
    [{ status: 403 }, "github-api"],
    [{ status: 200, json: {} }, "github-api"],
    ["down", "github-api"],
  ])("the login lookup answered %j fails with %s", async (reply, code) => {
    const { fetchFn } = host({ "GET /user": reply });
    await expect(fetchGithubLogin("t", fetchFn)).rejects.toThrow(new RegExp(`^${code}$`));
  });
});
