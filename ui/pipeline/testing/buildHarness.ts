// Everything a spec or build run touches, made real for unit tests: the fake coding agent
// (tests/fakes/claude) and npm run as real children behind the fake bridge, product folders in a
// temporary projects folder, the stand-in web service on loopback, and a fresh build store.
//
//   const h = useBuildHarness();
//   h.scenario("scaffold", [["copy", fixture("healing"), "."], result(2, "Built.")]);
//   await h.runs().confirmBuild("en");
//   h.agentRuns()  -> [{ scenario: "scaffold 1", args, stdin }, ...]

import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach } from "vitest";
import { useTeardownQueueStore } from "../teardownQueue";
import { heartbeatPending } from "../backendService";
import { stopDecisionPoll, setDecisionStatus } from "../approvals";
import { useFakeService, type FakeService } from "./fakeServiceHarness";
import type { FakeBridge } from "../../shell/testing/fakeBridge";
import { clearBuildResume, loadBuildResume } from "../buildResume";
import { createBuildRuns, type BuildRuns } from "../buildRuns";
import { buildDefaults, createBuildStore, type BuildStoreHook } from "../buildStore";
import { killProcess } from "../../agent/process";
import { useProjectsStore } from "../../projects/projectsStore";
import { unavailableModels } from "../../agent/runner";
import { serveRealChildren, type RealChildren } from "../../agent/testing/realChild";
import { forgetSandboxForTests } from "../../agent/sandbox";

const repo = path.resolve(__dirname, "../../..");
export const fakeClaude = path.join(repo, "tests/fakes/claude");

export function fixture(name: string): string {
  return path.join(repo, "tests/fixtures/products", name);
}

// The prompt openings, in both languages, that tell the runs of a build apart: the fake agent's
// routes, one per line ("name<TAB>opening"), shared with the end-to-end suites.
export const buildRoutesFile = path.join(repo, "tests/fakes/build-routes.tsv");

export type Step = string[];

export const result = (cost: number, text = "Done.", turns = 3): Step => ["result", "success", String(cost), String(turns), "false", text];
export const maxTurns = (cost: number): Step => ["result", "error_max_turns", String(cost), "40", "true", ""];
export const failed = (cost: number, text = "agent error"): Step => ["result", "error_during_execution", String(cost), "2", "true", text];
export const verdict = (value: Record<string, unknown>, cost = 0.2): Step => result(cost, JSON.stringify(value), 2);

// 24 writes, one of them five times over: a stuck loop when the turn limit is hit.
export function stuckLoop(cost: number): Step[] {
  const steps: Step[] = [];
  for (let i = 0; i < 19; i++) steps.push(["write", `src/f${i}.ts`, `export const v = ${i};`]);
  for (let i = 0; i < 5; i++) steps.push(["write", "src/App.tsx", "same"]);
  return [...steps, maxTurns(cost)];
}

export interface AgentRun {
  scenario: string | null;
  args: string[];
  stdin: string;
  cwd: string;
}

export interface BuildHarness {
  service(): FakeService;
  bridge(): FakeBridge;
  children(): RealChildren;
  store(): BuildStoreHook;
  runs(): BuildRuns;
  // A new store over the same local storage, as the application starts again.
  restart(): void;
  projectsBase(): string;
  control(): string;
  scenario(name: string, steps: Step[], run?: number): void;
  specText(block: Record<string, unknown>, title?: string): string;
  specScenario(block: Record<string, unknown>, cost?: number): void;
  agentRuns(): AgentRun[];
  scenarioRuns(name: string): AgentRun[];
}

export function specMarkdown(block: Record<string, unknown>, title = "Café orders"): string {
  return `# ${title}\n\nA small app for a café's orders.\n\n- Menu\n- Order form\n\n\`\`\`json\n${JSON.stringify(block)}\n\`\`\``;
}

export const staticSpec = {
  backend: false,
  entities: [],
  storage: false,
  payments: false,
  archetype: "saas",
  pwa: false,
  multiplayer: false,
  admin: false,
  adminEmail: "",
  auth: [],
  plan: ["Show the menu", "Take an order", "Confirm the order"],
  feasibility: "full",
  feasibilityNote: "",
};

export const backendSpec = { ...staticSpec, backend: true, entities: ["order", "menu_item"], auth: ["email"] };

export function useBuildHarness(): BuildHarness {
  const fake = useFakeService();
  let work: string;
  let base: string;
  let control: string;
  let children: RealChildren;
  let store: BuildStoreHook;
  let runs: BuildRuns;

  const makeStore = () => {
    store = createBuildStore({
      killProcess,
      clearResume: clearBuildResume,
      loadResume: loadBuildResume,
      updateProject: (id, patch) => useProjectsStore.getState().update(id, patch),
      stopDecisionPolling: stopDecisionPoll,
      setDecisionStatus,
      queueTeardown: (id) => useTeardownQueueStore.getState().queue(id),
    });
    runs = createBuildRuns(store);
    store.setState({ startSpec: runs.startSpec, confirmBuild: runs.confirmBuild });
  };

  beforeEach(() => {
    localStorage.clear();
    useProjectsStore.setState({ projects: [] });
    useTeardownQueueStore.setState({ pending: [], attempts: {} });
    heartbeatPending.clear();
    unavailableModels.clear();
    work = mkdtempSync(path.join(tmpdir(), "nirab-build-"));
    base = path.join(work, "NirabProjects");
    control = path.join(work, "claude");
    mkdirSync(base);
    mkdirSync(path.join(control, "scripts"), { recursive: true });
    writeFileSync(path.join(control, "routes"), readFileSync(buildRoutesFile, "utf8"));
    fake.service().backend.provisionPolls = 0;
    children = serveRealChildren(fake.bridge(), {
      programs: { claude: fakeClaude },
      env: { NIRAB_FAKE_CLAUDE_DIR: control },
    });
    fake.bridge().handle("nirab_projects_base", () => base);
    // This machine can make the sandbox unless a test says otherwise (and forgets the probe).
    forgetSandboxForTests();
    fake.bridge().handle("sandbox_status", { available: true });
    makeStore();
  });

  afterEach(async () => {
    stopDecisionPoll();
    await children.settled();
    rmSync(work, { recursive: true, force: true });
    store.setState(buildDefaults());
  });

  const readRuns = (): AgentRun[] => {
    const dir = path.join(control, "runs");
    if (!existsSync(dir)) return [];
    return readdirSync(dir)
      .map(Number)
      .sort((a, b) => a - b)
      .map((n) => {
        const run = path.join(dir, String(n));
        const read = (name: string) => (existsSync(path.join(run, name)) ? readFileSync(path.join(run, name), "utf8") : "");
        return {
          scenario: read("scenario").trim() || null,
          args: read("args").split("\0").slice(0, -1),
          stdin: read("stdin"),
          cwd: read("cwd"),
        };
      });
  };

  return {
    service: fake.service,
    bridge: fake.bridge,
    children: () => children,
    store: () => store,
    runs: () => runs,
    restart: makeStore,
    projectsBase: () => base,
    control: () => control,
    scenario(name, steps, run) {
      const file = path.join(control, "scripts", run === undefined ? name : `${name}.${run}`);
      writeFileSync(file, steps.map((step) => step.join("\t")).join("\n") + "\n");
    },
    specText: specMarkdown,
    specScenario(block, cost = 0.12) {
      // The spec spans lines; the result line is written whole and printed as it is.
      const file = path.join(control, "spec-result.json");
      writeFileSync(
        file,
        JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 1, result: specMarkdown(block), total_cost_usd: cost }) + "\n",
      );
      this.scenario("spec", [["outfile", file]]);
    },
    agentRuns: readRuns,
    scenarioRuns: (name) => readRuns().filter((run) => run.scenario?.split(" ")[0] === name),
  };
}
