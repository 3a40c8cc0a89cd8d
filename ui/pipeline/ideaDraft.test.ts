import { beforeEach, describe, expect, it } from "vitest";

import { forgetStorageChecks } from "../shell/persistence/savedStorage";
import { createBuildStore } from "./buildStore";
import { clearIdeaDraft, loadIdeaDraft, saveIdeaDraft } from "./ideaDraft";

beforeEach(() => {
  localStorage.clear();
  forgetStorageChecks();
});

describe("the stored idea", () => {
  it.each([
    ["nothing stored", null, ""],
    ["this version's entry", '{"state":{"idea":"Orders from the café tables"},"version":1}', "Orders from the café tables"],
    ["another version", '{"state":{"idea":"old"},"version":0}', ""],
    ["no state", '{"version":1}', ""],
    ["an idea that is no text", '{"state":{"idea":42},"version":1}', ""],
    ["text that is no JSON", "Orders from the café tables", ""],
  ])("reads %s", (_case, stored, idea) => {
    if (stored !== null) localStorage.setItem("nirab.ideaDraft", stored);
    expect(loadIdeaDraft()).toBe(idea);
  });

  it("writes the idea as its store's state with the version, and drops an idea of blanks", () => {
    saveIdeaDraft("Orders from the café tables");
    expect(JSON.parse(localStorage.getItem("nirab.ideaDraft")!)).toEqual({ state: { idea: "Orders from the café tables" }, version: 1 });
    saveIdeaDraft("  \n ");
    expect(localStorage.getItem("nirab.ideaDraft")).toBeNull();
    saveIdeaDraft("x");
    clearIdeaDraft();
    expect(localStorage.getItem("nirab.ideaDraft")).toBeNull();
  });
});

describe("the build store keeps the typed idea over a restart", () => {
  const deps = (resume: Record<string, unknown> | null = null) => ({
    killProcess: async () => {},
    clearResume: () => {},
    loadResume: () => resume,
    updateProject: () => {},
    loadIdeaDraft,
    saveIdeaDraft,
  });

  it("starts with the idea typed before, and an unfinished build's own idea wins", () => {
    createBuildStore(deps()).getState().setIdea("A booking page for a barber");
    expect(createBuildStore(deps()).getState()).toMatchObject({ status: "idle", idea: "A booking page for a barber" });
    expect(createBuildStore(deps({ status: "interrupted", idea: "The build's idea" })).getState().idea).toBe("The build's idea");
  });

  it("forgets it when the founder starts over, not when a build is cancelled or a saved product opened", () => {
    const store = createBuildStore(deps());
    store.getState().setIdea("A booking page for a barber");
    store.getState().cancelBuild();
    store.getState().openSaved({ id: "p1", idea: "Another product", projectDir: "/home/f/NirabProjects/other", createdAt: 1 });
    expect(createBuildStore(deps()).getState().idea).toBe("A booking page for a barber");
    store.getState().reset();
    expect(createBuildStore(deps()).getState().idea).toBe("");
  });

  it("goes back from a setup view to the home view with the idea and its choices", () => {
    const store = createBuildStore(deps());
    store.setState({ status: "no-claude", idea: "A booking page", projectType: "mobile", referenceUrl: "https://example.com" });
    store.getState().backToIdea();
    expect(store.getState()).toMatchObject({ status: "idle", idea: "A booking page", projectType: "mobile", referenceUrl: "https://example.com" });
    store.setState({ status: "building" });
    store.getState().backToIdea();
    expect(store.getState().status).toBe("building");
  });
});
