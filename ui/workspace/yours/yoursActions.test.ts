import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fakes = vi.hoisted(() => ({
  zip: vi.fn<(folder: string) => Promise<string>>(),
  data: vi.fn<(id: string, folder: string, now?: () => Date, beforeWrite?: () => Promise<void>) => Promise<string>>(),
  open: vi.fn<(path: string) => Promise<void>>(),
}));
vi.mock("../../operations/exports/sourceZip", () => ({ exportSourceZip: fakes.zip }));
vi.mock("../../pipeline/backendService", async (original) => ({ ...(await original<object>()), exportBackendData: fakes.data }));
vi.mock("../../shell/kit", async (original) => ({ ...(await original<object>()), openPath: fakes.open }));

import { useBuildStore } from "../../pipeline/buildStore";
import { createScreenStore, type ScreenStore } from "../screenState";
import { downloadData, downloadSource } from "./yoursActions";

let screen: ScreenStore;
const folder = "/home/a/NirabProjects/cafe";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  screen = createScreenStore();
  useBuildStore.setState({ currentProjectId: "p1", projectDir: folder });
  fakes.open.mockResolvedValue(undefined);
});
afterEach(() => vi.resetAllMocks());

describe("the Yours tab's downloads", () => {
  it.each<[string, () => void, string]>([
    ["a written zip whose folder opened", () => fakes.zip.mockResolvedValue(`${folder}/cafe-kaynak.zip`), "done"],
    [
      "a written zip whose folder could not be opened still counts as written",
      () => {
        fakes.zip.mockResolvedValue(`${folder}/cafe-kaynak.zip`);
        fakes.open.mockRejectedValue("xdg-open: not found");
      },
      "saved",
    ],
    ["a zip that failed", () => fakes.zip.mockRejectedValue(new Error("too-large")), "error"],
  ])("%s", async (_, arrange, state) => {
    arrange();
    const run = downloadSource(screen, "p1", folder);
    expect(screen.getState().sourceZip).toBe("zipping");
    await run;
    expect(screen.getState().sourceZip).toBe(state);
  });

  it.each<[string, Error, string | null]>([
    ["names the file that holds the signing passwords", new Error("signing-passwords-found:src/app.js"), "signing-passwords-found:src/app.js"],
    ["keeps any other failure to the one line", new Error("zip exited 12: nothing to do"), null],
  ])("a zip refused %s", async (_, failure, refusal) => {
    screen.getState().set({ sourceZipRefusal: "signing-passwords-found:older.js" });
    fakes.zip.mockRejectedValue(failure);
    const run = downloadSource(screen, "p1", folder);
    expect(screen.getState().sourceZipRefusal).toBeNull();
    await run;
    expect(screen.getState()).toMatchObject({ sourceZip: "error", sourceZipRefusal: refusal });
  });

  it.each<[string, () => void, { dataExport: string; exportedFile: string | null }]>([
    ["written and shown", () => fakes.data.mockResolvedValue("nirab-veri-2026-03-05-0907.json"), { dataExport: "done", exportedFile: "nirab-veri-2026-03-05-0907.json" }],
    [
      "written, folder not opened",
      () => {
        fakes.data.mockResolvedValue("nirab-veri-2026-03-05-0907.json");
        fakes.open.mockRejectedValue("refused");
      },
      { dataExport: "saved", exportedFile: "nirab-veri-2026-03-05-0907.json" },
    ],
    ["refused with 429", () => fakes.data.mockRejectedValue(new Error("data-export-failed-429")), { dataExport: "busy", exportedFile: null }],
    ["signed out", () => fakes.data.mockRejectedValue(new Error("signin-required")), { dataExport: "signin", exportedFile: null }],
  ])("a data export %s", async (_, arrange, expected) => {
    arrange();
    await downloadData(screen, "p1", folder);
    expect({ dataExport: screen.getState().dataExport, exportedFile: screen.getState().exportedFile }).toEqual(expected);
  });

  const noWork = {
    status: "done",
    nativeStatus: "idle",
    screenshotStatus: "idle",
    marketStatus: "idle",
    founderPackageStatus: "idle",
    simPanelStatus: "idle",
    deployStatus: "idle",
    previewStatus: "idle",
  } as const;

  // The file is written only while no run of the product goes on: the preview is stopped (its
  // server saw the folder before the file was there), work the page started there leaves the file
  // unwritten, and the founder is told which work to wait for.
  it.each<[string, Record<string, unknown>, string, { key: string }[], boolean]>([
    ["with the preview running stops it first", { previewStatus: "running" }, "done", [], true],
    ["with a failed preview stops it first", { previewStatus: "error" }, "done", [], true],
    ["while a change runs writes nothing", { status: "building" }, "running", [{ key: "build" }], false],
    ["while the bundle is packaged writes nothing", { nativeStatus: "packaging" }, "running", [{ key: "package" }], false],
    ["while store screenshots are taken writes nothing", { screenshotStatus: "generating" }, "running", [{ key: "storeImages" }], false],
    ["while the market brief is researched writes nothing", { marketStatus: "generating" }, "running", [{ key: "market" }], false],
    ["while the founder package is made writes nothing", { founderPackageStatus: "generating" }, "running", [{ key: "founderPackage" }], false],
    ["while the investor panel meets writes nothing", { simPanelStatus: "generating" }, "running", [{ key: "investors" }], false],
    ["while a publish builds and a change runs names both", { deployStatus: "building", status: "testing" }, "running", [{ key: "build" }, { key: "publish" }], false],
  ])("a data export %s", async (_, state, expected, works, stopped) => {
    const stopPreview = vi.fn(async () => useBuildStore.setState({ previewStatus: "idle" }));
    useBuildStore.setState({ ...noWork, ...state, stopPreview });
    let wrote = false;
    fakes.data.mockImplementation(async (_id, _folder, _now, beforeWrite) => {
      await beforeWrite!();
      wrote = true;
      return "nirab-veri-2026-03-05-0907.json";
    });
    await downloadData(screen, "p1", folder);
    expect(screen.getState().dataExport).toBe(expected);
    expect(screen.getState().dataExportWorks).toEqual(works);
    expect(wrote).toBe(expected === "done");
    expect(stopPreview).toHaveBeenCalledTimes(stopped ? 1 : 0);
  });

  // Runs the page does not track (the help assistant's question) only the native side knows of.
  it.each<[string, { key: string; program?: string }[]]>([
    ["product-running:claude", [{ key: "agent" }]],
    ["product-running:npm,claude,node", [{ key: "product" }, { key: "agent" }]],
    ["product-running:git,zip,gradlew", [{ key: "history" }, { key: "sourceZip" }, { key: "program", program: "gradlew" }]],
    ["product-running:", [{ key: "run" }]],
  ])("a data export the native side refused as %s names the work from its programs", async (refusal, works) => {
    useBuildStore.setState(noWork);
    fakes.data.mockRejectedValue(refusal);
    await downloadData(screen, "p1", folder);
    expect(screen.getState()).toMatchObject({ dataExport: "running", dataExportWorks: works, exportedFile: null });
  });

  it("leaves the lines of another product alone when the answer comes after a switch", async () => {
    let finish!: (name: string) => void;
    fakes.data.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const run = downloadData(screen, "p1", folder);
    useBuildStore.setState({ currentProjectId: "p2" });
    screen.getState().set({ dataExport: "idle", exportedFile: null });
    finish("nirab-veri-2026-03-05-0907.json");
    await run;
    expect(screen.getState().dataExport).toBe("idle");
    expect(fakes.open).not.toHaveBeenCalled();
  });

  it("leaves the zip line of another product alone and opens no folder when the zip ends after a switch", async () => {
    let finish!: (path: string) => void;
    fakes.zip.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const run = downloadSource(screen, "p1", folder);
    useBuildStore.setState({ currentProjectId: "p2", projectDir: "/home/a/NirabProjects/bikes" });
    screen.getState().set({ sourceZip: "idle" });
    finish(`${folder}/cafe-kaynak.zip`);
    await run;
    expect(screen.getState().sourceZip).toBe("idle");
    expect(fakes.open).not.toHaveBeenCalled();
  });

  it("shows only the newest zip's end when an earlier one finishes late", async () => {
    const finishes: ((path: string) => void)[] = [];
    fakes.zip.mockImplementation(() => new Promise((resolve) => finishes.push(resolve)));
    const first = downloadSource(screen, "p1", folder);
    const second = downloadSource(screen, "p1", folder);
    finishes[0](`${folder}/cafe-kaynak.zip`);
    await first;
    expect(screen.getState().sourceZip).toBe("zipping");
    finishes[1](`${folder}/cafe-kaynak.zip`);
    await second;
    expect(screen.getState().sourceZip).toBe("done");
  });
});
