import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useProjectsStore } from "../../projects/projectsStore";
import { clearBuildResume, saveBuildResume } from "../../pipeline/buildResume";
import { buildDefaults } from "../../pipeline/buildState";
import { useTeardownQueueStore } from "../../pipeline/teardownQueue";
import { i18n } from "../../i18n";
import { checkStorageFolder, forgetStorageChecks, readStored, retryUnsaved, useSaveHealthStore } from "./savedStorage";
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
  forgetStorageChecks();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  forgetStorageChecks();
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

// The shell's answer about the storage folder, as a read-only home gives it and once it is fixed.
const readOnly = { persisted: false, reason: "/home/f/.local/share/app.nirab.nirab/webview: Read-only file system (os error 30)" };
const writable = { persisted: true };
const answering = (...answers: { persisted: boolean; reason?: string }[]) => {
  const check = vi.fn();
  for (const answer of answers) check.mockResolvedValueOnce(answer);
  return check;
};

describe("the notice of what was set aside", () => {
  it.each([
    [
      "en",
      "Part of your saved list of products couldn't be read. Nirab kept it aside instead of deleting it, so Support can help you get it back.",
      "OK",
    ],
    [
      "tr",
      "Kayıtlı ürün listenin bir kısmı okunamadı. Nirab onu silmek yerine bir kenara ayırdı; Destek geri getirmene yardım edebilir.",
      "Tamam",
    ],
  ])("says once in %s that part of the products list was kept aside, until the founder has read it", async (lang, text, ok) => {
    await i18n.changeLanguage(lang);
    render(<SaveNotice />);
    expect(document.querySelector("[data-set-aside-notice]")).toBeNull();

    localStorage.setItem("nirab.projects", '{"state":{"projects":[');
    await act(() => useProjectsStore.persist.rehydrate());
    expect(screen.getByRole("status").textContent).toBe(text + ok);

    act(() => screen.getByRole("button", { name: ok }).click());
    expect(document.querySelector("[data-set-aside-notice]")).toBeNull();
    expect(JSON.parse(localStorage.getItem("nirab.projects.unreadable")!)).toEqual(['{"state":{"projects":[']);
  });
});

describe("a storage folder that cannot be written", () => {
  it("from the start keeps every change in memory and never writes over what is stored", async () => {
    localStorage.setItem("nirab.build.resume", "stored before");
    await checkStorageFolder(answering(readOnly));
    expect(useSaveHealthStore.getState()).toMatchObject({ unwritable: readOnly.reason, startedUnwritable: true });

    const writes = vi.spyOn(Storage.prototype, "setItem");
    const removals = vi.spyOn(Storage.prototype, "removeItem");
    useProjectsStore.getState().add(product);
    saveBuildResume({ ...buildDefaults(), projectDir: "/p", spec: "# x", buildClientId: "c1" });
    clearBuildResume();
    expect(useProjectsStore.getState().projects).toEqual([product]);
    expect(JSON.parse(readStored("nirab.projects")!).state.projects).toEqual([product]);
    expect(readStored("nirab.build.resume")).toBeNull();
    expect(useSaveHealthStore.getState().unsaved).toEqual(["nirab.build.resume", "nirab.projects"]);

    // Writable again: still nothing is written, the stores began from nothing.
    await checkStorageFolder(answering(writable));
    expect(retryUnsaved()).toBe(false);
    useTeardownQueueStore.getState().queue("b1");
    expect(writes).not.toHaveBeenCalled();
    expect(removals).not.toHaveBeenCalled();
    expect(localStorage.getItem("nirab.build.resume")).toBe("stored before");
    expect(useSaveHealthStore.getState()).toMatchObject({ unwritable: null, startedUnwritable: true });
  });

  it("later holds what was written before and saves everything once the folder can be written", async () => {
    await checkStorageFolder(answering(writable));
    useProjectsStore.getState().add(product);
    expect(useSaveHealthStore.getState().unsaved).toEqual([]);

    // The web view takes writes without an error and drops them: only the check tells.
    await checkStorageFolder(answering(readOnly));
    expect(useSaveHealthStore.getState()).toMatchObject({ unsaved: ["nirab.projects"], unwritable: readOnly.reason, startedUnwritable: false });
    useProjectsStore.getState().update("p1", { costUsd: 2 });
    useTeardownQueueStore.getState().queue("b1");
    expect(useSaveHealthStore.getState().unsaved).toEqual(["nirab.projects", "nirab.teardownQueue"]);
    expect(retryUnsaved()).toBe(false);

    localStorage.clear(); // what the web view dropped
    await checkStorageFolder(answering(writable));
    expect(useSaveHealthStore.getState()).toMatchObject({ unsaved: [], unwritable: null });
    expect(storedProjects()).toEqual([{ ...product, costUsd: 2 }]);
    expect(JSON.parse(localStorage.getItem("nirab.teardownQueue")!).state.pending).toEqual(["b1"]);
  });

  it("changes nothing when the shell cannot tell", async () => {
    await checkStorageFolder(() => Promise.reject(new Error("app.webStorage not found")));
    useProjectsStore.getState().add(product);
    expect(storedProjects()).toEqual([product]);
    expect(useSaveHealthStore.getState()).toEqual({ unsaved: [], unwritable: null, startedUnwritable: false });
    // The first answer that comes is still the start's.
    await checkStorageFolder(answering(readOnly));
    expect(useSaveHealthStore.getState().startedUnwritable).toBe(true);
  });

  it.each([
    [
      "en",
      "Nirab can't use its storage folder on this computer: your saved work may not all be shown, and nothing can be saved now. What is already saved is not lost. What you do now is kept only while Nirab stays open and will be lost when you close it. Make the folder below writable (or free up space on its disk), then close and reopen Nirab.",
      "Details: /home/f/.local/share/app.nirab.nirab/webview: Read-only file system (os error 30)",
    ],
    [
      "tr",
      "Nirab bu bilgisayardaki depolama klasörünü kullanamıyor: kaydedilmiş çalışmanın hepsi gösterilmeyebilir ve şu an hiçbir şey kaydedilemiyor. Daha önce kaydedilenler kaybolmadı. Şimdi yaptıkların yalnızca Nirab açık kaldığı sürece tutulur ve Nirab'ı kapattığında kaybolur. Aşağıdaki klasörü yazılabilir yap (ya da diskinde yer aç), sonra Nirab'ı kapatıp yeniden aç.",
      "Ayrıntı: /home/f/.local/share/app.nirab.nirab/webview: Read-only file system (os error 30)",
    ],
  ])("tells the founder in %s to reopen Nirab, with the folder and the reason, and offers no retry", async (lang, text, reason) => {
    await i18n.changeLanguage(lang);
    render(<SaveNotice />);
    await act(() => checkStorageFolder(answering(readOnly)));
    const notice = screen.getByRole("status");
    expect(notice.getAttribute("data-save-notice")).toBe("started-unwritable");
    expect(notice.querySelector("p")!.textContent).toBe(text);
    expect(notice.querySelector("[data-storage-reason]")!.textContent).toBe(reason);
    expect(notice.querySelector("button")).toBeNull();

    // The folder can be written again: the reason goes, the advice to reopen stays.
    await act(() => checkStorageFolder(answering(writable)));
    expect(notice.querySelector("[data-storage-reason]")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe(text);
  });

  it("asks the shell at the start and again with the retry and the window's focus", async () => {
    const calls: string[] = [];
    window.__NIRAB__ = {
      invoke: vi.fn(async (cmd: string) => {
        calls.push(cmd);
        return calls.length === 1 ? writable : readOnly;
      }),
    } as unknown as Window["__NIRAB__"];
    try {
      render(<SaveNotice />);
      await act(async () => {});
      expect(calls).toEqual(["app.webStorage"]);
      expect(document.querySelector("[data-save-notice]")).toBeNull();
      await act(async () => {
        window.dispatchEvent(new Event("focus"));
      });
      expect(calls).toEqual(["app.webStorage", "app.webStorage"]);
      expect(screen.getByRole("status").textContent).toContain("Details: /home/f/.local/share/app.nirab.nirab/webview");
      await act(async () => screen.getByRole("button", { name: "Save again" }).click());
      expect(calls).toHaveLength(3);
    } finally {
      delete (window as { __NIRAB__?: unknown }).__NIRAB__;
    }
  });
});
