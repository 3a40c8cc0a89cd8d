import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { buildDefaults } from "../pipeline/buildState";
import { useBuildStore, type BuildStore } from "../pipeline/buildStore";
import { useProjectsStore, type ProjectRecord } from "../projects/projectsStore";
import { leaveAgentSetup, resumeAfterAgentInstall } from "./actions";

const record: ProjectRecord = {
  id: "p1",
  idea: "An ordering app for cafés.",
  projectDir: "/home/f/NirabProjects/cafe",
  createdAt: Date.UTC(2026, 0, 5),
};

// The store's runs stand in as spies: the agent was just installed, so whichever one is called
// would really run it.
const runs = {
  startSpec: vi.fn(async () => {}),
  confirmBuild: vi.fn(async () => {}),
  iterate: vi.fn(async () => {}),
};
let originals: Partial<BuildStore>;

beforeEach(() => {
  const state = useBuildStore.getState();
  originals = { startSpec: state.startSpec, confirmBuild: state.confirmBuild, iterate: state.iterate };
  for (const spy of Object.values(runs)) spy.mockClear();
  useProjectsStore.setState({ projects: [record] });
  useBuildStore.setState({ ...buildDefaults(), ...runs });
});

afterEach(() => {
  useBuildStore.setState({ ...buildDefaults(), ...originals });
  useProjectsStore.setState({ projects: [] });
});

describe("going on once the agent is installed", () => {
  it("repeats the change request that found the agent missing, with its images, and starts no new product", async () => {
    // As a change request leaves the store when the agent is missing: still in the build lane.
    useBuildStore.setState({
      status: "no-claude",
      phaseMode: "build",
      currentProjectId: "p1",
      projectDir: record.projectDir,
      spec: "# Café",
      lastIterate: { request: "Make the order button bigger", projectDir: record.projectDir, healKind: null, images: ["/tmp/shot.png"] },
    });
    await resumeAfterAgentInstall("tr");
    expect(runs.iterate).toHaveBeenCalledTimes(1);
    expect(runs.iterate).toHaveBeenCalledWith("Make the order button bigger", "tr", expect.objectContaining({ images: ["/tmp/shot.png"] }));
    expect(runs.startSpec).not.toHaveBeenCalled();
    expect(runs.confirmBuild).not.toHaveBeenCalled();
  });

  it("builds the approved spec of an unsaved product instead of writing a new spec", async () => {
    useBuildStore.setState({ status: "no-claude", projectDir: "/home/f/NirabProjects/new-shop", spec: "# Shop", currentProjectId: "fresh" });
    await resumeAfterAgentInstall("en");
    expect(runs.confirmBuild).toHaveBeenCalledWith("en");
    expect(runs.startSpec).not.toHaveBeenCalled();
  });

  it("writes the spec for a new idea, without asking about similar products again", async () => {
    useBuildStore.setState({ status: "no-claude", idea: "A recipe box" });
    await resumeAfterAgentInstall("en");
    expect(runs.startSpec).toHaveBeenCalledWith("en", { skipSimilar: true });
    expect(runs.iterate).not.toHaveBeenCalled();
  });
});

describe("the way back from the agent-missing view", () => {
  it("goes home with the idea for a new idea, and back to the product for its change request", () => {
    useBuildStore.setState({ status: "no-claude", idea: "Table ordering for cafés", projectType: "web" });
    leaveAgentSetup();
    expect(useBuildStore.getState()).toMatchObject({ status: "idle", idea: "Table ordering for cafés", projectType: "web" });

    useBuildStore.setState({
      status: "no-claude",
      currentProjectId: "p1",
      projectDir: record.projectDir,
      lastIterate: { request: "Make the header blue", projectDir: record.projectDir, healFlow: null, healKind: null, images: [] },
    });
    leaveAgentSetup();
    expect(useBuildStore.getState()).toMatchObject({ status: "done", currentProjectId: "p1", idea: record.idea });
  });
});
