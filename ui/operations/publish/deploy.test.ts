import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAuthState, useAuthStore } from "../../account/authStore";
import {
  bytesToBase64,
  callsAnonymousSignIn,
  checkSlug,
  collectDeployFiles,
  decodedSize,
  deployProduct,
  deployWarningOf,
  namesAdminTable,
  slugFromTitle,
  titleSlugText,
  usesAdminTable,
  usesAnonymousSignIn,
  verifyDeploy,
  type DeployDeps,
} from "./deploy";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

let root: string;
beforeEach(() => {
  root = mkdtempSync(path.join(tmpdir(), "nirab-deploy-"));
  useAuthStore.setState({ ...initialAuthState(), nirabToken: "tok" });
});
afterEach(() => rmSync(root, { recursive: true, force: true }));

function put(relative: string, content: string | Uint8Array = "x") {
  const file = path.join(root, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

async function collectError(): Promise<string> {
  try {
    await collectDeployFiles(root);
    return "collected";
  } catch (error) {
    return (error as Error).message;
  }
}

describe("encoding the files", () => {
  it.each([0, 1, 2, 3, 32_765, 32_766, 32_767, 32_768, 100_003])("%i bytes come out as the standard Base64 of the whole file", (size) => {
    const bytes = new Uint8Array(size).map((_, i) => (i * 131 + 7) % 256);
    const encoded = bytesToBase64(bytes);
    expect(encoded).toBe(Buffer.from(bytes).toString("base64"));
    expect(decodedSize(encoded)).toBe(Math.floor((encoded.length * 3) / 4));
  });
});

describe("collecting dist", () => {
  it("packs every regular file with its path relative to dist, depth first", async () => {
    put("dist/index.html", "<html></html>");
    put("dist/assets/app.js", "console.log(1)");
    put("dist/assets/img/logo.png", new Uint8Array([0, 255, 1, 254]));
    put("src/main.ts", "not published");
    const files = await collectDeployFiles(root);
    expect(files.map((file) => file.path).sort()).toEqual(["assets/app.js", "assets/img/logo.png", "index.html"]);
    const logo = files.find((file) => file.path === "assets/img/logo.png")!;
    expect(Buffer.from(logo.contentBase64, "base64")).toEqual(Buffer.from([0, 255, 1, 254]));
  });

  it.each<[string, () => void, string]>([
    ["no dist folder", () => {}, "dist-empty"],
    ["an empty dist", () => mkdirSync(path.join(root, "dist/sub"), { recursive: true }), "dist-empty"],
    [
      "2,001 small files, before any size is considered",
      () => {
        for (let i = 0; i < 2001; i++) put(`dist/f${i}.txt`);
        put("dist/big.bin", new Uint8Array(60 * 1024 * 1024));
      },
      "too-many-files",
    ],
    ["an index.html only in a subfolder", () => put("dist/sub/index.html", "<html>"), "no-index"],
    [
      "more than 50 MiB of content",
      () => {
        put("dist/index.html", "<html>");
        put("dist/a.bin", new Uint8Array(30 * 1024 * 1024));
        put("dist/b.bin", new Uint8Array(21 * 1024 * 1024));
      },
      "too-large",
    ],
  ])("fails for %s", { timeout: 60_000 }, async (_name, arrange, error) => {
    arrange();
    expect(await collectError()).toBe(error);
  });

  it("takes exactly 2,000 files", { timeout: 60_000 }, async () => {
    put("dist/index.html", "<html>");
    for (let i = 1; i < 2000; i++) put(`dist/f${i}.txt`);
    expect(await collectDeployFiles(root)).toHaveLength(2000);
  });

  it("never follows a link out of dist, nor packs a linked file or folder", async () => {
    put("dist/index.html", "<html>");
    put("secret/.env.local", "VITE_SUPABASE_ANON_KEY=private");
    symlinkSync(path.join(root, "secret/.env.local"), path.join(root, "dist/env.txt"));
    symlinkSync(path.join(root, "secret"), path.join(root, "dist/linked"));
    symlinkSync("/etc/hostname", path.join(root, "dist/host.txt"));
    const files = await collectDeployFiles(root);
    expect(files.map((file) => file.path)).toEqual(["index.html"]);
  });

  it("refuses a dist that is itself a link", async () => {
    put("elsewhere/index.html", "<html>");
    symlinkSync(path.join(root, "elsewhere"), path.join(root, "dist"));
    expect(await collectError()).toBe("dist-empty");
  });
});

describe("the suggested slug", () => {
  it.each<[string, string, string]>([
    ["<title>Moda Dükkanı — Yeni Sezon</title>", "x", "moda-dukkani"],
    ["<TITLE lang='tr'>Kahve | Menü</TITLE>", "x", "kahve"],
    ["<title>Tarif Defteri: Tatlılar</title>", "x", "tarif-defteri"],
    ["<title>Çiçek · Bahçe</title>", "x", "cicek"],
    ["<title>App</title>", "Randevu takvimi", "randevu-takvimi"],
    ["<title>— only after</title>", "x", "only-after"],
    ["<p>no title</p>", "Kitap kulübü", "kitap-kulubu"],
  ])("%s with the idea %s gives %s", async (html, idea, slug) => {
    put("dist/index.html", html);
    expect(await slugFromTitle(root, idea)).toBe(slug);
  });

  it("uses the idea when nothing is built", async () => {
    expect(await slugFromTitle(root, "Yoga stüdyosu")).toBe("yoga-studyosu");
  });

  it.each([
    ["A — B", "A"],
    ["  | tail", "| tail"],
    ["Plain", "Plain"],
  ])("cuts %j to %j", (title, first) => {
    expect(titleSlugText(title)).toBe(first);
  });
});

function reply(status: number, json?: unknown): Response {
  return new Response(json === undefined ? null : JSON.stringify(json), { status, headers: { "content-type": "application/json" } });
}

describe("checking a slug", () => {
  it("asks with the slug and the client id and reads the verdict", async () => {
    const fetchFn = vi.fn(async () => reply(200, { available: false, reason: "invalid" }));
    expect(await checkSlug("my shop", "id/1", fetchFn as unknown as typeof fetch)).toEqual({ available: false, reason: "invalid" });
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/deploy\/check\?slug=my%20shop&clientId=id%2F1$/);
    expect(init.headers).toEqual({ "x-api-key": "tok" });
  });

  it.each<[string, () => Promise<Response>]>([
    ["a server error", async () => reply(500, { available: true })],
    ["a network failure", async () => Promise.reject(new TypeError("Failed to fetch"))],
    ["a broken body", async () => new Response("{", { status: 200 })],
  ])("answers unknown on %s", async (_name, answer) => {
    expect(await checkSlug("abc", "id", answer as unknown as typeof fetch)).toBe("unknown");
  });

  it("answers unknown without a token, asking nothing", async () => {
    useAuthStore.setState({ nirabToken: null });
    const fetchFn = vi.fn();
    expect(await checkSlug("abc", "id", fetchFn as unknown as typeof fetch)).toBe("unknown");
    expect(fetchFn).not.toHaveBeenCalled();
  });

  it("gives up after 15 seconds", async () => {
    vi.useFakeTimers();
    try {
      const hanging = (_url: string, init: RequestInit) =>
        new Promise<Response>((_ok, fail) => init.signal!.addEventListener("abort", () => fail(new DOMException("aborted", "AbortError"))));
      const verdict = checkSlug("abc", "id", hanging as unknown as typeof fetch);
      await vi.advanceTimersByTimeAsync(15_000);
      expect(await verdict).toBe("unknown");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("deploying", () => {
  function deps(answer: Response | (() => Promise<Response>), extra: Partial<DeployDeps> = {}) {
    const fetchFn = vi.fn(typeof answer === "function" ? answer : async () => answer);
    const d: DeployDeps = {
      fetch: fetchFn as unknown as typeof fetch,
      runBuild: vi.fn(async () => 0),
      collectFiles: vi.fn(async () => [{ path: "index.html", contentBase64: "PGh0bWw+" }]),
      deployEdgeFunctions: vi.fn(async () => ({ result: "ok" as const })),
      ...extra,
    };
    return { d, fetchFn };
  }
  const request = { clientId: "c1", idea: "i".repeat(300), projectDir: root, slug: "shop", anonymous: false };

  it("builds, then uploads the files with the first 200 characters of the idea", async () => {
    const { d, fetchFn } = deps(reply(200, { url: "https://shop.nirab.site", warnings: ["auth_config_failed", 7] }));
    const phases: string[] = [];
    expect(await deployProduct(request, (phase) => phases.push(phase), d)).toEqual({ url: "https://shop.nirab.site", warnings: ["auth_config_failed"] });
    expect(phases).toEqual(["building", "uploading"]);
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/deploy$/);
    expect(JSON.parse(init.body as string)).toEqual({ clientId: "c1", idea: "i".repeat(200), slug: "shop", files: [{ path: "index.html", contentBase64: "PGh0bWw+" }] });
    expect(init.headers).toEqual({ "x-api-key": "tok", "content-type": "application/json" });
  });

  it("sends anonymous only when it is true, and a null slug", async () => {
    const { d, fetchFn } = deps(reply(200, { url: "https://a.b" }));
    await deployProduct({ ...request, slug: null, anonymous: true }, () => {}, d);
    const body = JSON.parse((fetchFn.mock.calls[0] as unknown as [string, RequestInit])[1].body as string);
    expect(body.anonymous).toBe(true);
    expect(body.slug).toBeNull();
  });

  it("adds the edge-function warning when the functions fail to deploy", async () => {
    const { d } = deps(reply(200, { url: "https://a.b", warnings: [] }), { deployEdgeFunctions: async () => ({ result: "failed" }) });
    expect((await deployProduct(request, () => {}, d)).warnings).toEqual(["edge_functions_failed"]);
  });

  it.each<[string, Response, string]>([
    ["503 deploy_state_unknown", reply(503, { error: "deploy_state_unknown" }), "deploy-state-unknown"],
    ["a refused path", reply(400, { error: "file path invalid: ../x" }), "unsupported-file"],
    ["too many files", reply(400, { error: "Too many files" }), "too-many-files"],
    ["413 Payload Too Large", reply(413, { error: "Payload Too Large" }), "too-large"],
    ["index required", reply(400, { error: "index.html required" }), "no-index"],
    ["files empty", reply(400, { error: "files empty" }), "dist-empty"],
    ["400 about the slug", reply(400, { error: "Slug already reserved" }), "slug-invalid"],
    ["409 about the slug", reply(409, { error: "slug taken" }), "deploy-failed-409"],
    ["500 without a body", new Response(null, { status: 500 }), "deploy-failed-500"],
    ["200 with an http address", reply(200, { url: "http://shop.nirab.site" }), "no-url"],
    ["200 without an address", reply(200, {}), "no-url"],
  ])("maps %s", async (_name, answer, error) => {
    const { d } = deps(answer);
    await expect(deployProduct(request, () => {}, d)).rejects.toThrow(error);
  });

  it.each<[string, Partial<DeployDeps> | null, string]>([
    ["a failed build", { runBuild: async () => 1 }, "build-failed"],
    ["no token", null, "nirab-auth-required"],
  ])("stops before uploading on %s", async (_name, extra, error) => {
    if (!extra) useAuthStore.setState({ nirabToken: null });
    const { d, fetchFn } = deps(reply(200, { url: "https://a.b" }), extra ?? {});
    await expect(deployProduct(request, () => {}, d)).rejects.toThrow(error);
    expect(fetchFn).not.toHaveBeenCalled();
  });

  it.each<[string, () => Promise<Response>, string]>([
    ["a network failure", async () => Promise.reject(new TypeError("Failed to fetch")), "deploy-network"],
  ])("throws %s as its code", async (_name, answer, error) => {
    const { d } = deps(answer);
    await expect(deployProduct(request, () => {}, d)).rejects.toThrow(error);
  });
});

describe("the late verification", () => {
  it.each<[string, () => Promise<Response>, string[]]>([
    ["its warnings", async () => reply(200, { warnings: ["data_path_broken", 1] }), ["data_path_broken"]],
    ["an error status", async () => reply(502, { warnings: ["data_path_broken"] }), []],
    ["a network failure", async () => Promise.reject(new TypeError("x")), []],
  ])("gives %s", async (_name, answer, expected) => {
    expect(await verifyDeploy("c1", answer as unknown as typeof fetch)).toEqual(expected);
  });
});

describe("the warning shown", () => {
  it.each<[string[], string | null]>([
    [[], null],
    [["something_new"], null],
    [["email_setup_unverified", "auth_config_failed"], "authConfig"],
    [["publish_checks_incomplete", "email_confirm_unverified"], "emailConfirm"],
    [["email_delivery_down", "edge_functions_failed"], "edgeFunctions"],
    [["admin_bootstrap_failed", "email_delivery_down"], "adminAccess"],
    [["publish_checks_incomplete", "email_setup_unverified"], "emailSetup"],
    [["email_delivery_down"], "emailDown"],
    [["publish_checks_incomplete"], "publishChecks"],
    [["data_path_broken"], null],
  ])("%j shows %s", (warnings, expected) => {
    expect(deployWarningOf(warnings)).toBe(expected);
  });
});

describe("code checks", () => {
  it.each<[string, boolean]>([
    ["await supabase.auth.signInAnonymously();", true],
    ["// supabase.auth.signInAnonymously()", false],
    ["/* signInAnonymously() */ x()", false],
    ["const note = 'see https://x.example/signInAnonymously()'", true],
    ["signInAnonymously", false],
  ])("%s calls anonymous sign-in: %s", (source, expected) => {
    expect(callsAnonymousSignIn(source)).toBe(expected);
  });

  it.each<[string, boolean]>([
    ["create table if not exists app_admins (id uuid);", true],
    ["SELECT * FROM public.APP_ADMINS", true],
    ["-- app_admins later\ncreate table notes();", false],
    ["/* app_admins */ create table notes();", false],
    ["create table app_admins_log();", false],
  ])("%s names the admin table: %s", (sql, expected) => {
    expect(namesAdminTable(sql)).toBe(expected);
  });

  it("walks the product's own files for both checks", async () => {
    put("src/App.tsx", "export const a = 1;");
    put("node_modules/lib/index.js", "signInAnonymously()");
    put("supabase/migrations/0001_init.sql", "create table notes();");
    expect(await usesAnonymousSignIn(root)).toBe(false);
    expect(await usesAdminTable(root)).toBe(false);
    put("src/auth/guest.MJS", "export const go = () => sb.auth.signInAnonymously({})");
    put("supabase/migrations/0002_admin.sql", "create table if not exists app_admins();");
    expect(await usesAnonymousSignIn(root)).toBe(true);
    expect(await usesAdminTable(root)).toBe(true);
  });
});
