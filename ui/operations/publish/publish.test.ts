import { beforeEach, describe, expect, it, vi, type Mocked } from "vitest";
import { createBuildStore, type BuildState, type BuildStoreHook } from "../../pipeline/buildStore";
import type { DeployResult } from "./deploy";
import { installHeldGate } from "../../pipeline/heldGate";
import { installPublishActions, type PublishDeps } from "./publish";
import type { Reconciliation } from "./reconcile";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

let store: BuildStoreHook;
let deps: Mocked<PublishDeps>;
let calls: string[];

const product: Partial<BuildState> = {
  status: "done",
  projectDir: "/home/u/NirabProjects/shop",
  currentProjectId: "p1",
  idea: "A shop",
  spec: "spec",
  testStatus: "pass",
  reviewResult: { verdict: "clean", summary: "" },
};

beforeEach(() => {
  store = createBuildStore({ killProcess: async () => {}, clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
  store.setState(product);
  calls = [];
  const note = (name: string) => (...args: unknown[]) => void calls.push(`${name} ${JSON.stringify(args)}`);
  deps = {
    reconcileBackend: vi.fn(async (): Promise<Reconciliation> => ({ migrateManaged: false, repointTo: null })),
    readMigrationsToSend: vi.fn(async () => ({ names: ["0001_init.sql", "0002_x.sql"], sql: "create table a();\ncreate table b();" })),
    migrateBackend: vi.fn(async (...args: unknown[]) => note("migrate")(...args)),
    repointEnvLocal: vi.fn(async (...args: unknown[]) => note("repoint")(...args)),
    hasCheckoutUrl: vi.fn(async () => false),
    usesAnonymousSignIn: vi.fn(async () => false),
    runOptions: vi.fn(async (kind: string) => ({ sandbox: { network: kind === "founder" } })),
    deployProduct: vi.fn(async (request, onPhase, sandbox): Promise<DeployResult> => {
      note("deploy")(request);
      if (sandbox) note("sandbox")(sandbox);
      onPhase("building");
      onPhase("uploading");
      return { url: "https://shop.nirab.site", warnings: [] };
    }),
    verifyDeploy: vi.fn(async () => [] as string[]),
    saveAppAddress: vi.fn(async (...args: unknown[]) => note("app-address")(...args)),
    updateProject: vi.fn((...args: unknown[]) => note("record")(...args)),
  } as unknown as Mocked<PublishDeps>;
  installPublishActions(store, deps);
});

const publish = (slug?: string | null, options?: { force?: boolean; unattended?: boolean }) => store.getState().publish!(slug, options);

describe("the product's own build", () => {
  it.each<[string, { unattended?: boolean }, string, string]>([
    ["a founder's publish builds in the sandbox with the network", {}, "founder", '[{"network":true}]'],
    ["a heal's republish nobody asked for builds without it", { unattended: true }, "unattended", '[{"network":false}]'],
  ])("%s", async (_name, options, kind, sandbox) => {
    expect(await publish(null, options)).toBe("published");
    expect(deps.runOptions).toHaveBeenCalledWith(kind);
    expect(calls.filter((call) => call.startsWith("sandbox"))).toEqual([`sandbox ${sandbox}`]);
  });

  it("builds a founder's publish unsandboxed where the sandbox cannot be made", async () => {
    deps.runOptions.mockResolvedValue({});
    expect(await publish()).toBe("published");
    expect(calls.filter((call) => call.startsWith("sandbox"))).toEqual([]);
  });

  it("runs nothing of a republish nobody asked for where the sandbox cannot be made, and fails it", async () => {
    deps.runOptions.mockResolvedValue(null);
    expect(await publish(null, { unattended: true })).toBe("failed");
    expect(deps.deployProduct).not.toHaveBeenCalled();
    expect(store.getState()).toMatchObject({ deployStatus: "error", deployError: "sandbox-unavailable" });
  });
});

describe("the note that a change stopped the preview", () => {
  it.each<[string, boolean, boolean]>([
    ["goes once the changed product is live", true, false],
    ["stays when the publish failed", false, true],
  ])("%s", async (_name, deploys, stays) => {
    store.setState({ previewStoppedForChange: true });
    if (!deploys) deps.deployProduct.mockRejectedValue(new Error("deploy-timeout"));
    await publish();
    expect(store.getState().previewStoppedForChange).toBe(stays);
  });
});

describe("the quality gate", () => {
  it.each<[string, Partial<BuildState>, "security" | "test" | null]>([
    ["a critical review", { reviewResult: { verdict: "issues", severity: "critical", summary: "key" } }, "security"],
    ["failing tests with a backend", { testStatus: "fail", hasBackend: true }, "test"],
    ["failing tests without a backend", { testStatus: "fail", hasBackend: false }, null],
    ["a high review", { reviewResult: { verdict: "issues", severity: "high", summary: "" } }, null],
  ])("%s", async (_name, patch, gate) => {
    store.setState(patch);
    await publish("shop");
    expect(store.getState().shipGateAsk).toBe(gate);
    expect(deps.deployProduct).toHaveBeenCalledTimes(gate ? 0 : 1);
    expect(store.getState().deployStatus).toBe(gate ? "idle" : "done");
  });

  it("publishes anyway when forced, recording the override", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    store.setState({ testStatus: "fail", hasBackend: true });
    await publish("shop");
    await publish("shop", { force: true });
    expect(store.getState()).toMatchObject({ deployStatus: "done", shipGateAsk: null });
    expect(deps.updateProject).toHaveBeenCalledWith("p1", { shipGateOverride: "test" });
    expect(console.warn).toHaveBeenCalledWith("[nirab] ship-gate override", "test", "p1");
  });

  it("runs nothing of a held heal's change: the founder is shown it first", async () => {
    // As the application puts it together: the held gate over every starter.
    installHeldGate(store);
    store.setState({ runnableHold: { files: [".claude/settings.json"], healFlow: "cart" } });
    expect(await publish("shop")).toBe("gated");
    expect(store.getState()).toMatchObject({ heldGateFor: "publish", deployStatus: "idle", shipGateAsk: null });
    expect(deps.reconcileBackend).not.toHaveBeenCalled();
    expect(deps.deployProduct).not.toHaveBeenCalled();
  });

  it("clears the question on Keep fixing", async () => {
    store.setState({ reviewResult: { verdict: "issues", severity: "critical", summary: "" } });
    await publish();
    store.getState().dismissShipGate!();
    expect(store.getState().shipGateAsk).toBeNull();
  });
});

describe("publishing", () => {
  it("shows each phase, then done with the address, and writes the record", async () => {
    const seen: string[] = [];
    store.subscribe((state, before) => {
      if (state.deployStatus !== before.deployStatus) seen.push(state.deployStatus);
    });
    await publish("  shop  ");
    expect(seen).toEqual(["building", "uploading", "done"]);
    expect(store.getState()).toMatchObject({ deployUrl: "https://shop.nirab.site", deployWarning: null, deployError: null });
    expect(deps.deployProduct.mock.calls[0][0]).toEqual({ clientId: "p1", idea: "A shop", projectDir: "/home/u/NirabProjects/shop", slug: "shop", anonymous: false });
    expect(deps.updateProject).toHaveBeenCalledWith("p1", { deployUrl: "https://shop.nirab.site", deployStale: false });
  });

  it.each<[string, string | null | undefined]>([
    ["nothing", undefined],
    ["null", null],
    ["blanks", "   "],
  ])("sends a null slug for %s", async (_name, slug) => {
    await publish(slug);
    expect(deps.deployProduct.mock.calls[0][0].slug).toBeNull();
  });

  it.each<[string, Partial<BuildState>, boolean]>([
    ["an anonymous spec", { spec: '```json\n{"backend":true,"auth":["anonymous"]}\n```' }, true],
    ["a multiplayer product", { isMultiplayer: true }, true],
    ["neither", {}, false],
  ])("asks for anonymous sign-in for %s", async (_name, patch, anonymous) => {
    store.setState(patch);
    await publish();
    expect(deps.deployProduct.mock.calls[0][0].anonymous).toBe(anonymous);
  });

  it("asks for anonymous sign-in when the code calls it, and not when the walk fails", async () => {
    deps.usesAnonymousSignIn.mockResolvedValueOnce(true);
    await publish();
    expect(deps.deployProduct.mock.calls[0][0].anonymous).toBe(true);
    deps.usesAnonymousSignIn.mockRejectedValueOnce(new Error("walk"));
    await publish();
    expect(deps.deployProduct.mock.calls[1][0].anonymous).toBe(false);
  });

  it("keeps the address and record on failure and shows the code", async () => {
    store.setState({ deployUrl: "https://old.nirab.site", deployStatus: "done" });
    deps.deployProduct.mockRejectedValueOnce(new Error("deploy-timeout"));
    await publish();
    expect(store.getState()).toMatchObject({ deployStatus: "error", deployError: "deploy-timeout", deployUrl: "https://old.nirab.site" });
    expect(calls.filter((c) => c.startsWith("record"))).toEqual([]);
  });

  it.each<[string, Partial<BuildState>]>([
    ["no folder", { projectDir: null }],
    ["a publish under way", { deployStatus: "uploading" }],
    ["Android packaging", { nativeStatus: "packaging" }],
  ])("does nothing with %s", async (_name, patch) => {
    store.setState(patch);
    const before = store.getState().deployStatus;
    await publish();
    expect(deps.deployProduct).not.toHaveBeenCalled();
    expect(store.getState().deployStatus).toBe(before);
  });

  it("fails with no-project without a saved product", async () => {
    store.setState({ currentProjectId: null });
    await publish();
    expect(store.getState()).toMatchObject({ deployStatus: "error", deployError: "no-project" });
  });

  it("runs once when asked twice at the same time", async () => {
    const first = publish();
    const second = publish();
    await Promise.all([first, second]);
    expect(deps.deployProduct).toHaveBeenCalledTimes(1);
  });

  it("writes the record but leaves the state alone when the founder opened another product meanwhile", async () => {
    const gate = deferred<DeployResult>();
    deps.deployProduct.mockImplementationOnce(() => gate.promise);
    const running = publish();
    await vi.waitFor(() => expect(deps.deployProduct).toHaveBeenCalled());
    store.setState({ currentProjectId: "p2", deployStatus: "idle", deployUrl: null });
    gate.resolve({ url: "https://shop.nirab.site", warnings: [] });
    await running;
    expect(store.getState()).toMatchObject({ deployStatus: "idle", deployUrl: null });
    expect(deps.updateProject).toHaveBeenCalledWith("p1", { deployUrl: "https://shop.nirab.site", deployStale: false });
  });
});

describe("the backend before the build", () => {
  it("applies every migration to an empty managed backend and records them, before deploying", async () => {
    deps.reconcileBackend.mockResolvedValueOnce({ migrateManaged: true, repointTo: null });
    await publish();
    expect(calls.slice(0, 3)).toEqual([
      'migrate ["p1","create table a();\\ncreate table b();"]',
      'record ["p1",{"appliedMigrations":["0001_init.sql","0002_x.sql"]}]',
      expect.stringMatching(/^deploy /),
    ]);
  });

  it("sends nothing when there is no SQL", async () => {
    deps.reconcileBackend.mockResolvedValueOnce({ migrateManaged: true, repointTo: null });
    deps.readMigrationsToSend.mockResolvedValueOnce({ names: [], sql: "" });
    await publish();
    expect(deps.migrateBackend).not.toHaveBeenCalled();
    expect(store.getState().deployStatus).toBe("done");
  });

  it("fails the publish when the migration fails", async () => {
    deps.reconcileBackend.mockResolvedValueOnce({ migrateManaged: true, repointTo: null });
    deps.migrateBackend.mockRejectedValueOnce(new Error("backend-missing"));
    await publish();
    expect(store.getState()).toMatchObject({ deployStatus: "error", deployError: "backend-missing" });
    expect(deps.deployProduct).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<BuildState>, boolean, boolean]>([
    ["the store says payments", { hasPayments: true }, false, true],
    ["the file holds a checkout line", {}, true, true],
    ["no payments", {}, false, false],
  ])("repoints .env.local before deploying, keeping the payments line when %s", async (_name, patch, checkout, keep) => {
    store.setState(patch);
    deps.hasCheckoutUrl.mockResolvedValue(checkout);
    deps.reconcileBackend.mockResolvedValueOnce({ migrateManaged: false, repointTo: { url: "https://new.example", anonKey: "nk" } });
    await publish();
    expect(calls[0]).toBe(`repoint ["/home/u/NirabProjects/shop",{"url":"https://new.example","anonKey":"nk"},${keep}]`);
    expect(calls[1]).toMatch(/^deploy /);
  });
});

describe("the late verification", () => {
  async function publishWith(warnings: string[], verdict: ReturnType<typeof deferred<string[]>>) {
    deps.deployProduct.mockResolvedValueOnce({ url: "https://shop.nirab.site", warnings });
    deps.verifyDeploy.mockReturnValueOnce(verdict.promise);
    await publish();
  }

  it.each<[string, string[], string | null]>([
    ["no warning", [], "dataPath"],
    ["emailDown", ["email_delivery_down"], "dataPath"],
    ["publishChecks", ["publish_checks_incomplete"], "dataPath"],
    ["edgeFunctions", ["edge_functions_failed"], "dataPath"],
    ["emailConfirm", ["email_confirm_unverified"], "emailConfirm"],
    ["authConfig", ["auth_config_failed"], "authConfig"],
    ["adminAccess", ["admin_bootstrap_failed"], "adminAccess"],
    ["emailSetup", ["email_setup_unverified"], "emailSetup"],
  ])("with %s shown, a broken data path gives %s", async (_name, warnings, shown) => {
    const verdict = deferred<string[]>();
    await publishWith(warnings, verdict);
    verdict.resolve(["data_path_broken"]);
    await vi.waitFor(() => expect(deps.verifyDeploy).toHaveBeenCalledWith("p1"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.getState().deployWarning).toBe(shown);
  });

  it("is ignored when it arrives after a republish", async () => {
    const late = deferred<string[]>();
    await publishWith(["email_delivery_down"], late);
    await publishWith(["email_delivery_down"], deferred<string[]>());
    late.resolve(["data_path_broken"]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.getState().deployWarning).toBe("emailDown");
  });

  it.each<[string, Partial<BuildState>]>([
    ["another product is open", { currentProjectId: "p2" }],
    ["the status left done", { deployStatus: "error" }],
  ])("is ignored when %s", async (_name, patch) => {
    const verdict = deferred<string[]>();
    await publishWith([], verdict);
    store.setState(patch);
    verdict.resolve(["data_path_broken"]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.getState().deployWarning).toBeNull();
  });
});

describe("what a publish reports", () => {
  it.each<[string, string, () => void]>([
    ["a live site", "published", () => {}],
    ["a stop at the quality gate", "gated", () => store.setState({ reviewResult: { verdict: "issues", severity: "critical", summary: "" } })],
    ["a failed upload", "failed", () => deps.deployProduct.mockRejectedValueOnce(new Error("deploy-network"))],
    ["another publish still running", "skipped", () => store.setState({ deployStatus: "uploading" })],
    ["a packaging run in the way", "skipped", () => store.setState({ nativeStatus: "packaging" })],
    ["no product id", "failed", () => store.setState({ currentProjectId: null })],
    [
      "a failure after the founder switched products",
      "superseded",
      () =>
        deps.deployProduct.mockImplementationOnce(async () => {
          store.setState({ currentProjectId: "p2" });
          throw new Error("deploy-timeout");
        }),
    ],
  ])("%s reports %s", async (_name, outcome, arrange) => {
    arrange();
    expect(await publish()).toBe(outcome);
  });
});

describe("the payments' return address", () => {
  it.each<[string, Partial<BuildState>, string, string[]]>([
    ["a product with payment functions", { edgePayments: true }, "https://shop.nirab.site", ['app-address ["p1","https://shop.nirab.site"]']],
    ["a product with payments", { hasPayments: true }, "https://shop.nirab.site/", ['app-address ["p1","https://shop.nirab.site"]']],
    ["an address with a path and a port", { edgePayments: true }, "https://shop.example:8443/app/?x=1", ['app-address ["p1","https://shop.example:8443"]']],
    ["a product without payments", {}, "https://shop.nirab.site", []],
  ])("is the published origin for %s", async (_name, patch, url, expected) => {
    store.setState(patch);
    deps.deployProduct.mockResolvedValueOnce({ url, warnings: [] });
    await publish("shop");
    expect(calls.filter((call) => call.startsWith("app-address"))).toEqual(expected);
    expect(store.getState()).toMatchObject({ deployStatus: "done", deployUrl: url });
  });

  it("still ends the publish when the address cannot be saved", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    store.setState({ edgePayments: true });
    deps.saveAppAddress.mockRejectedValueOnce(new Error("backend-not-ready"));
    await publish("shop");
    expect(store.getState()).toMatchObject({ deployStatus: "done", deployUrl: "https://shop.nirab.site" });
    expect(console.error).toHaveBeenCalledWith("[nirab] the payments' return address could not be saved:", expect.any(Error));
  });
});
