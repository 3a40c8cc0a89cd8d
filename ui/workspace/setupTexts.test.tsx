import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { initialAuthState, useAuthStore } from "../account/authStore";
import { buildDefaults } from "../pipeline/buildState";
import { useBuildStore } from "../pipeline/buildStore";
import { useProjectsStore } from "../projects/projectsStore";
import { i18n } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { WorkspaceScreen } from "./WorkspaceScreen";
import { answering } from "../agent/testing/streamedChild";
import { detectAgent, useAgentProbe } from "../agent/presence";
import { attachBuildRuns } from "../pipeline/buildRuns";

let bridge: FakeBridge;

beforeEach(() => {
  Element.prototype.scrollIntoView = () => {};
  bridge = installFakeBridge({ config: { serviceBaseUrl: "https://svc.nirab.example:8443", installerUrl: "https://get.vendor.example/install.sh", installerSha256: "ab".repeat(32) } })
    .handle("event.listen", 1)
    .handle("event.unlisten", null)
    .handle("app.version", "0.8.14")
    .handle("exec_streamed", answering({ stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 }))
    .handle("sandbox_status", { available: true });
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true });
  useProjectsStore.setState({ projects: [] });
  useBuildStore.setState(buildDefaults());
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("the connection test on the failure view", () => {
  it.each([
    [
      "en",
      "Checking connection…",
      "Nirab can't be reached. If your browser works, security or antivirus software, a work or school network or a VPN is most likely blocking the app. Try a hotspot from your phone, or allow svc.nirab.example.",
    ],
    [
      "tr",
      "Bağlantı denetleniyor…",
      "Nirab'e ulaşılamıyor. Tarayıcın çalışıyorsa büyük olasılıkla güvenlik ya da antivirüs yazılımı, bir iş veya okul ağı ya da bir VPN uygulamayı engelliyor. Telefonundan bir erişim noktası dene ya da svc.nirab.example adresine izin ver.",
    ],
  ])("reads in %s while it runs and names the service's host when blocked", async (lang, checking, blocked) => {
    await i18n.changeLanguage(lang);
    let answer: (response: Response) => void = () => {};
    const fetch = vi.fn(() => new Promise<Response>((resolve) => (answer = resolve)));
    vi.stubGlobal("fetch", fetch);
    useBuildStore.setState({ ...buildDefaults(), status: "error", error: "fetch failed: ECONNREFUSED" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });

    await act(async () => (document.querySelector('[data-action="testConnection"]') as HTMLButtonElement).click());
    const button = document.querySelector('[data-action="testConnection"]') as HTMLButtonElement;
    expect(button.textContent).toBe(checking);
    expect(button.disabled).toBe(true);

    // Refused twice (the probe tries once more after a pause).
    await act(async () => answer(new Response("", { status: 503 })));
    await act(() => vi.advanceTimersByTimeAsync(600));
    await act(async () => answer(new Response("", { status: 503 })));
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("status").textContent).toBe(blocked);
  }, 30000);
});

describe("a connection test that reaches the service", () => {
  const saved = { id: "p1", idea: "Café orders", projectDir: "/home/f/NirabProjects/cafe" };
  it.each<[string, "en" | "tr", Record<string, unknown>, boolean, string]>([
    ["a first build with its spec", "en", { projectDir: saved.projectDir, spec: "# Café", phaseMode: "build" }, false, "Nirab can be reached — press “Continue where you left off” to go on."],
    ["a saved product", "en", { projectDir: saved.projectDir, currentProjectId: "p1" }, true, "Nirab can be reached — press “Back to your product” to go on."],
    ["an idea with nothing to resume", "en", {}, false, "Nirab can be reached — press “Try again” to go on."],
    ["a first build with its spec", "tr", { projectDir: saved.projectDir, spec: "# Café", phaseMode: "build" }, false, "Nirab'e ulaşılabiliyor — sürdürmek için “Kaldığın yerden devam et” düğmesine bas."],
    ["a saved product", "tr", { projectDir: saved.projectDir, currentProjectId: "p1" }, true, "Nirab'e ulaşılabiliyor — sürdürmek için “Ürününe dön” düğmesine bas."],
  ])("after the failure of %s (%s) names the view's own button that goes on", async (_case, lang, state, isSaved, text) => {
    await i18n.changeLanguage(lang);
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ managedAi: true }), { status: 200 })));
    if (isSaved) useProjectsStore.setState({ projects: [saved] });
    useBuildStore.setState({ ...buildDefaults(), ...state, status: "error", error: "fetch failed: ECONNREFUSED" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    const first = document.querySelector('[data-view="error"] button') as HTMLButtonElement;
    await act(async () => (document.querySelector('[data-action="testConnection"]') as HTMLButtonElement).click());
    expect(document.querySelector('[data-connection="ok"]')?.textContent).toBe(text);
    expect(text).toContain(`“${first.textContent}”`);
  });
});

describe("the agent's own connection failure on the failure view", () => {
  it.each([
    [
      "en",
      "Couldn’t reach the server. If your internet looks fine, security software, a work/school network or a VPN may be blocking it — the quickest fix is to try a different network (e.g. turn on your phone’s hotspot). If it persists, contact Support and we’ll help.",
      "Test connection",
    ],
    [
      "tr",
      "Sunucuya ulaşılamadı. İnternetin açık görünüyorsa güvenlik yazılımı, iş/okul ağı ya da VPN engelliyor olabilir — en hızlı çözüm farklı bir ağ denemek (ör. telefonu hotspot yapıp bağlanmak). Sürerse Destek’e yaz, birlikte bakarız.",
      "Bağlantıyı test et",
    ],
  ])("reads as a network failure in %s and offers the connection test", async (lang, message, testButton) => {
    await i18n.changeLanguage(lang);
    useBuildStore.setState({ ...buildDefaults(), status: "error", error: "API Error: Connection error." });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(document.querySelector("[data-error-message]")?.textContent).toBe(message);
    expect(document.querySelector('[data-view="error"]')?.getAttribute("data-error-kind")).toBe("transient");
    expect(document.querySelector('[data-action="testConnection"]')?.textContent).toBe(testButton);
  });
});

describe("a build that stopped because its sandbox could not be made", () => {
  it.each([
    ["en", "The protected space (sandbox) your product’s code runs in couldn’t be set up", "Show details", "Continue where you left off"],
    ["tr", "Ürününün kodunun çalıştığı korumalı alan (sandbox) kurulamadı", "Ayrıntıları göster", "Kaldığın yerden devam et"],
  ])("says so in %s, goes on from where it stopped, and keeps bwrap's words for the details", async (lang, opening, details, resume) => {
    await i18n.changeLanguage(lang);
    const said = "the sandbox could not be made: bwrap: loopback: Failed RTM_NEWADDR: No child processes";
    useBuildStore.setState({ ...buildDefaults(), status: "error", error: said, projectDir: "/home/f/Nirab/cafe", phaseMode: "build", spec: "# Café" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    const message = document.querySelector("[data-error-message]")?.textContent ?? "";
    expect(message.startsWith(opening)).toBe(true);
    expect(message).not.toContain("bwrap");
    expect(document.querySelector('[data-action="confirmBuild"]')?.textContent).toBe(resume);
    expect(document.querySelector("[data-error-detail]")).toBeNull();
    const toggle = document.querySelector<HTMLButtonElement>('[data-action="errorDetails"]');
    expect(toggle?.textContent).toBe(details);
    act(() => toggle?.click());
    expect(document.querySelector("[data-error-detail]")?.textContent).toBe(said);
  });

  // The sentence names the view's own button that goes on, and the support button beside it.
  const cafe = { id: "p1", idea: "Café orders", projectDir: "/home/f/NirabProjects/cafe" };
  const change = { projectDir: cafe.projectDir, currentProjectId: "p1", runLane: "iterate" as const, lastIterate: { request: "Add a tip field", projectDir: cafe.projectDir } };
  const opening = "The protected space (sandbox) your product’s code runs in couldn’t be set up, so nothing of your product ran and nothing was lost. This is usually a passing hiccup on a very busy computer: ";
  it.each<[string, "en" | "tr", Record<string, unknown>, boolean, string, string[]]>([
    [
      "a change",
      "en",
      change,
      true,
      `${opening}press “Continue where you left off” to go on. If it keeps happening, press “Support” and include the details.`,
      ["Continue where you left off", "Back to your product", "Start over", "Support"],
    ],
    [
      "a change",
      "tr",
      change,
      true,
      "Ürününün kodunun çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden ürününden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: sürdürmek için “Kaldığın yerden devam et” düğmesine bas. Sürerse “Destek” düğmesine bas; ayrıntıları ekle.",
      ["Kaldığın yerden devam et", "Ürününe dön", "Baştan başla", "Destek"],
    ],
    [
      "a first build with its spec",
      "en",
      { projectDir: cafe.projectDir, spec: "# Café", phaseMode: "build" },
      false,
      `${opening}press “Continue where you left off” to go on. If it keeps happening, press “Support” and include the details.`,
      ["Continue where you left off", "Start over", "Support"],
    ],
    [
      "a saved product with nothing to resume",
      "en",
      { projectDir: cafe.projectDir, currentProjectId: "p1" },
      true,
      `${opening}press “Back to your product” to go on. If it keeps happening, press “Support” and include the details.`,
      ["Back to your product", "Start over", "Support"],
    ],
    [
      "an idea with nothing to resume",
      "en",
      {},
      false,
      `${opening}press “Try again” to go on. If it keeps happening, press “Support” and include the details.`,
      ["Try again", "Support"],
    ],
  ])("after %s (%s) names only the buttons the view has", async (_case, lang, state, isSaved, sentence, buttons) => {
    await i18n.changeLanguage(lang);
    if (isSaved) useProjectsStore.setState({ projects: [cafe] });
    const said = "the sandbox could not be made: bwrap: loopback: Failed RTM_NEWADDR: No child processes";
    useBuildStore.setState({ ...buildDefaults(), ...state, status: "error", error: said });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(document.querySelector("[data-error-message]")?.textContent).toBe(sentence);
    expect([...document.querySelectorAll('[data-view="error"] [data-action]:not([data-action="errorDetails"])')].map((button) => button.textContent)).toEqual(buttons);
  });

  it("offers no details where the sentence is the whole story", async () => {
    await i18n.changeLanguage("en");
    useBuildStore.setState({ ...buildDefaults(), status: "error", error: "claude-run-error" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(document.querySelector('[data-action="errorDetails"]')).toBeNull();
  });
});

// With neither an account nor an own key, builds run on the agent's own login where it has one.
describe("the home page's word on what builds run on", () => {
  it.each<[string, "en" | "tr", boolean | Error, string, string]>([
    [
      "an agent signed in itself",
      "en",
      true,
      "agent-login",
      "You can start: AI runs on the coding agent's own login on this computer. While it works on your product, that login is within reach of your product's code; your own Anthropic key is kept outside, where your product's code can't reach it. Add your key",
    ],
    [
      "an agent signed in itself",
      "tr",
      true,
      "agent-login",
      "Başlayabilirsin: yapay zekâ bu bilgisayardaki kodlama asistanının kendi oturumuyla çalışıyor. Asistan ürününün üzerinde çalışırken bu oturum ürününün kodunun erişebileceği yerde olur; kendi Anthropic anahtarın ise dışarıda, ürününün kodunun erişemeyeceği yerde tutulur. Anahtarını ekle",
    ],
    [
      "an agent signed in nowhere",
      "en",
      false,
      "key",
      "You need an AI key to start — you build with your own Anthropic key and pay the cost directly to Anthropic. Add your key",
    ],
    [
      "a host that cannot tell",
      "en",
      new Error("unknown command agent_login_present"),
      "key",
      "You need an AI key to start — you build with your own Anthropic key and pay the cost directly to Anthropic. Add your key",
    ],
  ])("says what is true for %s (%s)", async (_case, lang, login, kind, text) => {
    await i18n.changeLanguage(lang);
    if (login instanceof Error) bridge.fail("agent_login_present", login.message);
    else bridge.handle("agent_login_present", login);
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    const hint = document.querySelector("[data-byok-hint]");
    expect(hint?.getAttribute("data-byok-hint")).toBe(kind);
    expect(hint?.textContent).toBe(text);
  });
});

describe("a failed agent install for lack of a connection", () => {
  it.each([
    [
      "en",
      "The download failed for lack of a connection. Security software, a VPN or a work or school network may be blocking it. Try another network, such as a hotspot from your phone, or allow get.vendor.example and svc.nirab.example.",
    ],
    [
      "tr",
      "İndirme bağlantı olmadığı için başarısız oldu. Güvenlik yazılımı, bir VPN ya da iş veya okul ağı indirmeyi engelliyor olabilir. Telefonundan açacağın bir erişim noktası gibi başka bir ağ dene ya da get.vendor.example ve svc.nirab.example adreslerine izin ver.",
    ],
  ])("names the hosts to allow (%s)", async (lang, text) => {
    await i18n.changeLanguage(lang);
    bridge
      .handle("install_claude_code", { stdout: "", stderr: "curl: (6) Could not resolve host: get.vendor.example", code: 6 })
      .handle("exec_streamed", answering({ stdout: "", stderr: "not found", code: 127 }));
    useBuildStore.setState({ ...buildDefaults(), status: "no-claude" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    await act(async () => (document.querySelector('[data-action="install-agent"]') as HTMLButtonElement).click());
    await act(() => bridge.settle());
    expect(document.querySelector('[data-install-failure="network"]')?.textContent).toBe(text);
  }, 30000);
});

describe("Try again while the agent is still missing", () => {
  it.each([
    [
      "en",
      "Try again",
      "Still not found: I've looked for Claude Code 2 times now and it isn't on this computer yet. Once it's installed, press “Try again”.",
      "Still not found: I've looked for Claude Code 3 times now and it isn't on this computer yet. Once it's installed, press “Try again”.",
    ],
    [
      "tr",
      "Tekrar dene",
      "Hâlâ bulunamadı: Claude Code'u şimdiye kadar 2 kez aradım, bu bilgisayarda henüz yok. Kurulum bitince “Tekrar dene”ye bas.",
      "Hâlâ bulunamadı: Claude Code'u şimdiye kadar 3 kez aradım, bu bilgisayarda henüz yok. Kurulum bitince “Tekrar dene”ye bas.",
    ],
  ])("says so at each press (%s), and nothing before the first", async (lang, retry, first, second) => {
    await i18n.changeLanguage(lang);
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ managedAi: false }), { status: 200 })));
    bridge.handle("exec_streamed", answering({ stdout: "", stderr: "claude: not found", code: 127 }));
    useAuthStore.setState({ mode: "byok", anthropicKey: "sk-ant-x" });
    attachBuildRuns(useBuildStore);
    useBuildStore.setState({ ...buildDefaults(), status: "no-claude", idea: "An ordering app for cafés" });
    render(<WorkspaceScreen />);
    await act(() => bridge.settle());
    expect(document.querySelector("[data-agent-still-missing]")).toBeNull();

    const press = async () => {
      await act(async () => screen.getByRole("button", { name: retry }).click());
      await act(() => bridge.settle());
    };
    await press();
    expect(useBuildStore.getState().status).toBe("no-claude");
    const line = document.querySelector("[data-agent-still-missing]");
    expect(line?.textContent).toBe(first);
    await press();
    const again = document.querySelector("[data-agent-still-missing]");
    expect(again?.textContent).toBe(second);
    // A line of its own at each press, so it is shown (and announced) anew.
    expect(again).not.toBe(line);
    expect(bridge.callsOf("exec_streamed").filter((call) => call.args.program === "claude")).toHaveLength(3);
  }, 30000);
});

describe("an agent whose version probe hung", () => {
  it.each([
    ["en", "Claude Code is on this computer but didn't answer when I checked it — it may be stuck. Press “Try again” in a moment; if it keeps happening, restart your computer or install it again."],
    ["tr", "Claude Code bu bilgisayarda var ama kontrol ettiğimde yanıt vermedi — takılmış olabilir. Biraz sonra “Tekrar dene”ye bas; sürerse bilgisayarını yeniden başlat ya da yeniden kur."],
  ])("says so on the no-claude view (%s), and the plain text once a probe answers", async (lang, text) => {
    await i18n.changeLanguage(lang);
    useAgentProbe.setState({ hung: true });
    useBuildStore.setState({ ...buildDefaults(), status: "no-claude" });
    render(<WorkspaceScreen />);
    expect(document.querySelector("[data-agent-hung]")?.textContent).toBe(text);
    await act(async () => void (await detectAgent()));
    expect(document.querySelector("[data-agent-hung]")).toBeNull();
    expect(document.querySelector('[data-view="no-claude"] p')?.textContent).toBe(i18n.t("build.noClaude.body"));
  }, 30000);
});
