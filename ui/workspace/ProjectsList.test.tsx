import { act, render, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { initialAuthState, useAuthStore } from "../account/authStore";
import { installFakeBridge } from "../shell/testing/fakeBridge";

import { i18n } from "../i18n";
import { useProjectsStore, type ProjectRecord } from "../projects/projectsStore";
import { ProjectsList } from "./ProjectsList";

// A stand-in for the engine's intersection watch: the test says when the mark after the last
// drawn card comes near the visible part of the scrolling region.
class WatchedMarks {
  static live: WatchedMarks[] = [];
  readonly targets: Element[] = [];
  constructor(
    private readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    WatchedMarks.live.push(this);
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  disconnect() {
    WatchedMarks.live = WatchedMarks.live.filter((watch) => watch !== this);
  }
  static bringIntoView() {
    for (const watch of [...WatchedMarks.live])
      watch.callback(watch.targets.map((target) => ({ isIntersecting: true, target }) as IntersectionObserverEntry), watch as never);
  }
}

const records = (count: number): ProjectRecord[] =>
  Array.from({ length: count }, (_, i) => ({ id: `p${i}`, idea: `Product number ${i}`, projectDir: `/home/f/NirabProjects/p${i}`, createdAt: 1_700_000_000_000 - i }));

const cards = () => document.querySelectorAll("[data-projects-list] li[data-project]").length;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  WatchedMarks.live = [];
});
afterEach(() => {
  Reflect.deleteProperty(globalThis, "IntersectionObserver");
  useProjectsStore.setState({ projects: [] });
});

describe("the projects list with many products", () => {
  it("draws 24 cards first and 24 more each time the end of the list comes near, up to the last", () => {
    Object.assign(globalThis, { IntersectionObserver: WatchedMarks });
    useProjectsStore.setState({ projects: records(100) });
    render(
      <div data-scroll-root="">
        <ProjectsList />
      </div>,
    );
    expect(cards()).toBe(24);
    expect(WatchedMarks.live).toHaveLength(1);
    expect(WatchedMarks.live[0].options.root).toBe(document.querySelector("[data-scroll-root]"));

    act(() => WatchedMarks.bringIntoView());
    expect(cards()).toBe(48);
    for (let i = 0; i < 3; i++) act(() => WatchedMarks.bringIntoView());
    expect(cards()).toBe(100);
    // Nothing left to draw: no mark, nothing watched.
    expect(document.querySelector("[data-more-projects]")).toBeNull();
    expect(WatchedMarks.live).toHaveLength(0);
  });

  it("draws a short list whole, with nothing to watch", () => {
    Object.assign(globalThis, { IntersectionObserver: WatchedMarks });
    useProjectsStore.setState({ projects: records(24) });
    render(<ProjectsList />);
    expect(cards()).toBe(24);
    expect(document.querySelector("[data-more-projects]")).toBeNull();
    expect(WatchedMarks.live).toHaveLength(0);
  });

  it("draws every card where the page cannot watch the scrolling", () => {
    useProjectsStore.setState({ projects: records(60) });
    render(<ProjectsList />);
    expect(cards()).toBe(60);
  });

  it("draws the first cards in the list's order: live products first, then the rest as stored", () => {
    Object.assign(globalThis, { IntersectionObserver: WatchedMarks });
    const live = { ...records(1)[0], id: "live", deployUrl: "https://cafe-orders.nirab.app" };
    useProjectsStore.setState({ projects: [...records(30), live] });
    render(<ProjectsList />);
    const ids = [...document.querySelectorAll("li[data-project]")].map((card) => card.getAttribute("data-project"));
    expect(ids.slice(0, 3)).toEqual(["live", "p0", "p1"]);
    expect(ids).toHaveLength(24);
  });
});

describe("removing a product", () => {
  it("takes it off the list and drops the copies a held heal kept, leaving its folder", async () => {
    const removed: unknown[] = [];
    installFakeBridge()
      .handle("dialog.confirm", true)
      .handle("nirab_projects_base", "/home/f/NirabProjects")
      .handle("fs.remove", (args: Record<string, unknown>) => void removed.push(args));
    useAuthStore.setState({ ...initialAuthState(), authHydrated: true });
    useProjectsStore.setState({ projects: [{ ...records(1)[0], runnableHold: { files: ["package.json"], healFlow: null, saved: {} } }] });
    render(<ProjectsList />);
    await userEvent.click(document.querySelector<HTMLElement>('[data-action="remove-project"]')!);
    await waitFor(() => expect(removed).toEqual([{ path: "/home/f/NirabProjects/.nirab-held/p0", recursive: true }]));
    expect(useProjectsStore.getState().projects).toEqual([]);
  });
});

describe("a card of a product whose heal waits", () => {
  it.each<[string, Partial<ProjectRecord>, string | null]>([
    ["a held fix", { runnableHold: { files: ["package.json"], healFlow: "cart" } }, "a fix is waiting for your decision"],
    ["what an undo left untested", { healUndone: { files: ["package.json"], healFlow: "cart" } }, "changes not tested yet"],
    ["nothing waiting", {}, null],
  ])("says so for %s", (_name, patch, text) => {
    useProjectsStore.setState({ projects: [{ ...records(1)[0], ...patch }] });
    render(<ProjectsList />);
    expect(document.querySelector("[data-project] [data-waiting]")?.textContent ?? null).toBe(text);
  });
});
