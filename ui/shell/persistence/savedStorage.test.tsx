import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useProjectsStore } from "../../agent/projectsStore";
import { saveBuildResume } from "../../agent/buildResume";
import { buildDefaults } from "../../agent/buildState";
import { useTeardownQueueStore } from "../../operations/teardownQueue";
import { i18n } from "../../i18n";
import { readStored, retryUnsaved, useSaveHealthStore } from "./savedStorage";
import { SaveNotice } from "./SaveNotice";

const product = { id: "p1", idea: "Café orders", projectDir: "/home/f/NirabProjects/cafe" };

// Local storage as a full disk leaves it: every write refused with the browser's quota error.
function fillStorage() {
  return vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
  });
}

const storedProjects = () => JSON.parse(localStorage.getItem("nirab.projects") ?? "null")?.state.projects;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  useProjectsStore.setState({ projects: [] });
  useTeardownQueueStore.setState({ pending: [], attempts: {} });
  retryUnsaved();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  retryUnsaved();
});

describe("a store that cannot be saved", () => {
  it("keeps a new product in memory, reports it, and saves it with the next change", () => {
    const full = fillStorage();
    expect(() => useProjectsStore.getState().add(product)).not.toThrow();
    expect(useProjectsStore.getState().projects).toEqual([product]);
    expect(useSaveHealthStore.getState().unsaved).toEqual(["nirab.projects"]);
    expect(JSON.parse(readStored("nirab.projects")!).state.projects).toEqual([product]);
    expect(storedProjects()).toEqual([]);

    full.mockRestore();
    // Any store's next write takes the held one along.
    useTeardownQueueStore.getState().queue("b1");
    expect(storedProjects()).toEqual([product]);
    expect(useSaveHealthStore.getState().unsaved).toEqual([]);
  });

  it("holds every refused store and writes them all on a retry once there is room", () => {
    const full = fillStorage();
    useProjectsStore.getState().add(product);
    useTeardownQueueStore.getState().queue("b1");
    saveBuildResume({ ...buildDefaults(), projectDir: "/p", spec: "# x", buildClientId: "c1" });
    expect(useSaveHealthStore.getState().unsaved).toEqual(["nirab.build.resume", "nirab.projects", "nirab.teardownQueue"]);
    expect(retryUnsaved()).toBe(false);

    full.mockRestore();
    expect(retryUnsaved()).toBe(true);
    expect(useSaveHealthStore.getState().unsaved).toEqual([]);
    expect(storedProjects()).toEqual([product]);
    expect(JSON.parse(localStorage.getItem("nirab.teardownQueue")!).state.pending).toEqual(["b1"]);
    expect(JSON.parse(localStorage.getItem("nirab.build.resume")!).buildClientId).toBe("c1");
  });

  it("writes only the latest state of a store refused twice", () => {
    const full = fillStorage();
    useProjectsStore.getState().add(product);
    useProjectsStore.getState().update("p1", { costUsd: 2 });
    full.mockRestore();
    const writes = vi.spyOn(Storage.prototype, "setItem");
    retryUnsaved();
    expect(writes).toHaveBeenCalledTimes(1);
    expect(storedProjects()).toEqual([{ ...product, costUsd: 2 }]);
  });
});

describe("the notice", () => {
  it.each([
    [
      "en",
      "Nirab couldn't save your latest changes on this computer — its storage may be full or read-only. Nothing is lost while Nirab stays open, and I'll save them as soon as I can.",
      "Save again",
    ],
    [
      "tr",
      "Nirab son değişikliklerini bu bilgisayara kaydedemedi — depolama alanı dolu ya da salt okunur olabilir. Nirab açık kaldığı sürece hiçbir şey kaybolmaz; kaydedebildiğim anda kaydedeceğim.",
      "Yeniden kaydet",
    ],
  ])("tells the founder in %s and goes away once the retry saved everything", async (lang, text, retry) => {
    await i18n.changeLanguage(lang);
    render(<SaveNotice />);
    expect(document.querySelector("[data-save-notice]")).toBeNull();

    const full = fillStorage();
    act(() => useProjectsStore.getState().add(product));
    expect(screen.getByRole("status").textContent).toContain(text);

    // Still full: the retry keeps the notice.
    act(() => screen.getByRole("button", { name: retry }).click());
    expect(document.querySelector("[data-save-notice]")).not.toBeNull();

    full.mockRestore();
    act(() => screen.getByRole("button", { name: retry }).click());
    expect(document.querySelector("[data-save-notice]")).toBeNull();
    expect(storedProjects()).toEqual([product]);
  });

  it("saves again when the window gets the focus back", () => {
    render(<SaveNotice />);
    const full = fillStorage();
    act(() => useProjectsStore.getState().add(product));
    full.mockRestore();
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    expect(document.querySelector("[data-save-notice]")).toBeNull();
    expect(storedProjects()).toEqual([product]);
  });
});
