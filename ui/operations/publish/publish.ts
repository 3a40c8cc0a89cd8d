// The build store's `publish` and `dismissShipGate`: the quality gate, the backend brought in line
// with the service's record of it, the deploy itself, the one warning to show, and the late
// verification that may still turn a soft warning into "dataPath".

import type { BuildStoreHook, PublishOptions, PublishOutcome } from "../../pipeline/buildStore";
import type { Sandbox } from "../../agent/process";
import { productRunOptions, type ProductRunKind, type ProductRunOptions } from "../../agent/sandbox";
import { useProjectsStore, type ProjectRecord } from "../../projects/projectsStore";
import { shipGateReason } from "../../agent/testCensus";
import { isSafeMigrationName, listMigrations, readMigrations, writeEnvLocal } from "../../prompts/productFiles";
import { parseAuthNeeds } from "../../prompts/specBlock";
import { readTextFile, writeTextFile } from "../../shell/services";
import { deployEdgeFunctions, hasCheckoutUrl, migrateBackend, saveFunctionSecret } from "../../pipeline/backendService";
import {
  collectDeployFiles,
  dataPathReplaces,
  deployProduct,
  deployWarningOf,
  runProductBuild,
  usesAnonymousSignIn,
  verifyDeploy,
  type DeployPhase,
  type DeployRequest,
  type DeployResult,
} from "./deploy";
import { appAddressSecret } from "../../pipeline/edgeFunctions";
import { reconcileBackend, type BackendAddress, type Reconciliation } from "./reconcile";

export interface PublishDeps {
  reconcileBackend(projectDir: string, clientId: string): Promise<Reconciliation>;
  // Every migration file of the folder (what is recorded as applied) and the text of the safe
  // ones (what is sent).
  readMigrationsToSend(projectDir: string): Promise<{ names: string[]; sql: string }>;
  migrateBackend(clientId: string, sql: string): Promise<void>;
  // Rewrites `.env.local` for the backend, keeping the checkout line when asked to.
  repointEnvLocal(projectDir: string, backend: BackendAddress, keepPayments: boolean): Promise<void>;
  hasCheckoutUrl(projectDir: string): Promise<boolean>;
  usesAnonymousSignIn(projectDir: string): Promise<boolean>;
  // How the product's own build runs: a founder's publish, or the republish of a heal nobody asked
  // for; null when it must not run.
  runOptions(kind: ProductRunKind): Promise<ProductRunOptions | null>;
  deployProduct(request: DeployRequest, onPhase: (phase: DeployPhase) => void, sandbox?: Sandbox): Promise<DeployResult>;
  verifyDeploy(clientId: string): Promise<string[]>;
  // Where the product's payment functions send a customer back: its own published origin.
  saveAppAddress(clientId: string, origin: string): Promise<void>;
  updateProject(id: string, patch: Partial<ProjectRecord>): void;
}

// A file whose name is never sent still counts as known: left out of the record, it would look new
// to every later change run and end it in an error.
export async function readMigrationsToSend(projectDir: string): Promise<{ names: string[]; sql: string }> {
  const names = await listMigrations(projectDir);
  return { names, sql: await readMigrations(projectDir, names.filter(isSafeMigrationName)) };
}

export const checkoutLinePattern = /^VITE_NIRAB_CHECKOUT_URL=.*$/gm;

// The two backend lines written anew; the payments checkout line, when it is to be kept, goes
// after them unchanged.
export async function repointEnvLocal(projectDir: string, backend: BackendAddress, keepPayments: boolean): Promise<void> {
  const file = `${projectDir.replace(/\/+$/, "")}/.env.local`;
  let checkout: string[] = [];
  if (keepPayments) {
    try {
      checkout = (await readTextFile(file)).match(checkoutLinePattern) ?? [];
    } catch {
      checkout = [];
    }
  }
  await writeEnvLocal(projectDir, backend);
  if (checkout.length > 0) await writeTextFile(file, `${checkout.join("\n")}\n`, { append: true });
}

export const publishDeps: PublishDeps = {
  reconcileBackend: (projectDir, clientId) => reconcileBackend(projectDir, clientId),
  readMigrationsToSend,
  migrateBackend,
  repointEnvLocal,
  hasCheckoutUrl,
  usesAnonymousSignIn,
  runOptions: productRunOptions,
  deployProduct: (request, onPhase, sandbox) =>
    deployProduct(request, onPhase, {
      runBuild: (projectDir) => runProductBuild(projectDir, undefined, sandbox),
      collectFiles: collectDeployFiles,
      deployEdgeFunctions,
    }),
  verifyDeploy: (clientId) => verifyDeploy(clientId),
  saveAppAddress: (clientId, origin) => saveFunctionSecret(clientId, appAddressSecret, origin),
  updateProject: (id, patch) => useProjectsStore.getState().update(id, patch),
};

function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === "string" ? failure : String(failure);
}

export function installPublishActions(store: BuildStoreHook, deps: PublishDeps = publishDeps): void {
  // A failure here leaves the payments of this publish without a return address (they answer an
  // error instead of sending the customer anywhere else); the next publish writes it again.
  const saveAppAddress = async (productId: string, url: string) => {
    try {
      await deps.saveAppAddress(productId, new URL(url).origin);
    } catch (failure) {
      console.error("[nirab] the payments' return address could not be saved:", failure);
    }
  };

  const publish = async (slug?: string | null, options: PublishOptions = {}): Promise<PublishOutcome> => {
    const state = store.getState();
    const projectDir = state.projectDir;
    if (!projectDir || state.deployStatus === "building" || state.deployStatus === "uploading" || state.nativeStatus === "packaging")
      return "skipped";
    const productId = state.currentProjectId;
    if (!productId) {
      store.setState({ deployStatus: "error", deployError: "no-project" });
      return "failed";
    }

    const reason = shipGateReason({
      reviewVerdict: state.reviewResult?.verdict ?? null,
      reviewSeverity: state.reviewResult?.severity ?? null,
      testStatus: state.testStatus,
      hasBackend: state.hasBackend,
    });
    if (reason && !options.force) {
      store.setState({ shipGateAsk: reason });
      return "gated";
    }
    if (reason) {
      console.warn("[nirab] ship-gate override", reason, productId);
      deps.updateProject(productId, { shipGateOverride: reason });
    }

    store.setState({ deployStatus: "building", deployError: null, deployWarning: null, shipGateAsk: null });
    const generation = ++store.counters.publishGeneration;
    // The founder may open another product while this one publishes: the record is still written,
    // the state of the product now in hand is left alone.
    const inHand = () => store.getState().currentProjectId === productId;

    try {
      const plan = await deps.reconcileBackend(projectDir, productId);
      if (plan.migrateManaged) {
        const { names, sql } = await deps.readMigrationsToSend(projectDir);
        if (sql) {
          await deps.migrateBackend(productId, sql);
          deps.updateProject(productId, { appliedMigrations: names });
        }
      }
      if (plan.repointTo) {
        const keepPayments = state.hasPayments || (await deps.hasCheckoutUrl(projectDir).catch(() => false));
        await deps.repointEnvLocal(projectDir, plan.repointTo, keepPayments);
      }

      const anonymous =
        parseAuthNeeds(state.spec ?? "").anonymous ||
        state.isMultiplayer ||
        (await deps.usesAnonymousSignIn(projectDir).catch(() => false));
      const trimmed = typeof slug === "string" ? slug.trim() : "";
      const run = await deps.runOptions(options.unattended ? "unattended" : "founder");
      if (!run) throw new Error("sandbox-unavailable");
      const result = await deps.deployProduct(
        { clientId: productId, idea: state.idea, projectDir, slug: trimmed || null, anonymous },
        (phase) => {
          if (inHand()) store.setState({ deployStatus: phase });
        },
        run.sandbox,
      );

      const deployWarning = deployWarningOf(result.warnings);
      deps.updateProject(productId, { deployUrl: result.url, deployStale: false });
      if (state.edgePayments || state.hasPayments) await saveAppAddress(productId, result.url);
      // The live product is the changed one: the preview's note about the change has had its say.
      if (inHand()) store.setState({ deployStatus: "done", deployUrl: result.url, deployWarning, previewStoppedForChange: false });
    } catch (failure) {
      if (!inHand()) return "superseded";
      store.setState({ deployStatus: "error", deployError: messageOf(failure) });
      return "failed";
    }

    void deps
      .verifyDeploy(productId)
      .catch(() => [] as string[])
      .then((warnings) => {
        if (!warnings.includes("data_path_broken")) return;
        const now = store.getState();
        if (generation !== store.counters.publishGeneration || now.currentProjectId !== productId || now.deployStatus !== "done") return;
        if (!dataPathReplaces.includes(now.deployWarning)) return;
        store.setState({ deployWarning: "dataPath" });
      });
    return "published";
  };

  const dismissShipGate = () => store.setState({ shipGateAsk: null });

  store.setState({ publish, dismissShipGate });
}
