// The application's one working screen. No router: what it shows follows the build store's
// status and a few flags; every long action is the store's, the screen only starts it.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { canRunAi, useAuthStore } from "../account/authStore";
import { testConnection } from "../account/probe";
import { isRunningStatus, useBuildStore } from "../pipeline/buildStore";
import { classifyError } from "../agent/errors";
import { liveSlugOf } from "../agent/npmRunner";
import { detectAgent, isAgentOutdated } from "../agent/presence";
import { checkSandboxAgain, dismissSandboxNotice, noticeShown, sandboxStatus, useSandboxNotice } from "../agent/sandbox";
import { useProjectsStore } from "../projects/projectsStore";
import { lazyView } from "../shell/kit";
import { registerTestHook } from "../shell/testHooks";
import { confirm, destroyWindow, onCloseRequested } from "../shell/services";
import { handleCloseRequest } from "./closeGuard";
import { createConnectionTester } from "./connectionTest";
import { workspacePieces, type WorkspacePiece } from "./screenRules";
import { HomeView } from "./HomeView";
import { Working } from "../shell/kit/parts";
import { createScreenStore, ScreenContext, useScreen, useScreenStore } from "./screenState";
import { AgentUpdateBanner, BlockedView, ErrorView, InterruptedView, NoClaudeView, NoNodeView, UnsandboxedNotice } from "./SetupViews";
import { workspaceSlots } from "./slots/slots";
import { shownFindings } from "../operations/checkup/checkup";
import { CheckupContext, useScreenCheckup, useScreenCheckupSource } from "./status/checkupContext";
import { workspaceLang, type Lang } from "../shell/text";
import { TopBar } from "./TopBar";
import { useWebEditLoop } from "./useWebEdit";

// The views of a run and of a finished product; a founder starting out sees the home view first.
const progressViews = () => import("./ProgressViews");
const SpecPreparingView = lazyView(() => progressViews().then((m) => m.SpecPreparingView));
const SpecReviewView = lazyView(() => progressViews().then((m) => m.SpecReviewView));
const BuildProgressView = lazyView(() => progressViews().then((m) => m.BuildProgressView));
const TestingView = lazyView(() => progressViews().then((m) => m.TestingView));
const ReviewingView = lazyView(() => progressViews().then((m) => m.ReviewingView));
const DoneView = lazyView(() => import("./DoneView").then((m) => m.DoneView));

// Held while the screen is mounted: building or healing asks before the window goes.
function useCloseGuard() {
  const { t } = useTranslation();
  const tRef = useRef(t);
  tRef.current = t;
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let unmounted = false;
    onCloseRequested((event) =>
      handleCloseRequest(event, {
        status: () => useBuildStore.getState().status,
        confirmStop: () => confirm(tRef.current("build.building.stopConfirm"), { kind: "warning" }),
        cancelBuild: () => useBuildStore.getState().cancelBuild(),
        destroyWindow,
      }),
    )
      .then((remove) => {
        if (unmounted) remove();
        else unlisten = remove;
      })
      .catch((failure) => console.error("[nirab] close guard not registered:", failure));
    return () => {
      unmounted = true;
      unlisten?.();
    };
  }, []);
}

// The effects the screen runs for the life of the window besides its views' own.
function useScreenEffects() {
  const screen = useScreenStore();
  const currentProjectId = useBuildStore((state) => state.currentProjectId);
  const error = useBuildStore((state) => state.error);
  const similarId = useBuildStore((state) => state.similarPrompt?.id ?? null);
  const similarGone = useProjectsStore((state) => similarId !== null && !state.projects.some((project) => project.id === similarId));

  useEffect(() => {
    screen.getState().set({ selectedTab: "product", sourceZip: "idle", sourceZipRefusal: null, dataExport: "idle", exportedFile: null, dataExportWorks: [] });
  }, [currentProjectId, screen]);

  useEffect(() => {
    if (similarGone) useBuildStore.getState().dismissSimilarPrompt();
  }, [similarGone]);

  // The agent's looks count while the founder is at its setup; the check between two looks is part
  // of it.
  const status = useBuildStore((state) => state.status);
  useEffect(() => {
    if (status !== "no-claude" && status !== "checking") screen.getState().set({ agentLooks: 0 });
  }, [status, screen]);

  // The installed agent's version, once.
  useEffect(() => {
    let live = true;
    void detectAgent().then((agent) => {
      if (live && agent.installed && agent.version) screen.getState().set({ agentVersion: agent.version });
    });
    return () => {
      live = false;
    };
  }, [screen]);

  const tester = useRef<ReturnType<typeof createConnectionTester> | null>(null);
  if (!tester.current) tester.current = createConnectionTester(() => testConnection(), (connection) => screen.getState().set({ connection }));
  const firstError = useRef(true);
  useEffect(() => {
    if (firstError.current) {
      firstError.current = false;
      return;
    }
    tester.current!.invalidate();
  }, [error]);
  return () => void tester.current!.run();
}

function AssistantSlot({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const Panel = workspaceSlots.assistantPanel;
  const open = useScreen((state) => state.assistantOpen);
  const screen = useScreenStore();
  const s = useBuildStore(
    useShallow((state) => ({
      projectDir: state.projectDir,
      deployUrl: state.deployUrl,
      error: state.error,
      running: isRunningStatus(state.status),
      currentProjectId: state.currentProjectId,
    })),
  );
  const saved = useProjectsStore((state) => state.projects.find((project) => project.id === s.currentProjectId));
  const checkup = useScreenCheckup();
  if (!Panel || !s.projectDir) return null;
  if (!open)
    return (
      <button
        type="button"
        data-action="assistant"
        onClick={() => screen.getState().set({ assistantOpen: true })}
        className="self-end rounded-md px-(--spacing-sm) py-(--spacing-xs) text-sm text-text-muted hover:bg-bg-overlay focus-visible:outline-2 focus-visible:outline-accent"
      >
        {t("build.assistant.open")}
      </button>
    );
  const live = s.deployUrl ?? saved?.deployUrl ?? null;
  return (
    <Panel
      projectDir={s.projectDir}
      lang={lang}
      onClose={() => screen.getState().set({ assistantOpen: false })}
      context={{
        productName: liveSlugOf(live) || null,
        published: live ? true : saved ? false : undefined,
        liveIsCurrent: saved?.deployStale ? false : undefined,
        liveUrl: live,
        lastError: s.error ? classifyError(s.error, lang).message : null,
        busy: s.running,
        findings: shownFindings(checkup.result),
      }}
    />
  );
}

function Piece({ piece, lang, onTestConnection }: { piece: WorkspacePiece; lang: Lang; onTestConnection(): void }) {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const agentVersion = useScreen((state) => state.agentVersion);
  const claudeVersion = useBuildStore((state) => state.claudeVersion);
  const status = useBuildStore((state) => state.status);
  const latestSandbox = useSandboxNotice((state) => state.latest);
  switch (piece) {
    case "topBar":
      return <TopBar />;
    case "assistant":
      return <AssistantSlot lang={lang} />;
    case "agentUpdate":
      return agentVersion ? <AgentUpdateBanner version={agentVersion} onDismiss={() => screen.getState().set({ updateDismissed: true })} /> : null;
    case "unsandboxed":
      return latestSandbox ? <UnsandboxedNotice status={latestSandbox} onDismiss={dismissSandboxNotice} /> : null;
    case "brainstorm": {
      const Chat = workspaceSlots.brainstorm?.Chat;
      return Chat ? <Chat /> : null;
    }
    case "home":
      return <HomeView lang={lang} />;
    case "checking":
      return (
        <section data-view="checking">
          <Working>{t("build.checking")}</Working>
        </section>
      );
    case "noClaude":
      return <NoClaudeView lang={lang} />;
    case "noNode":
      return <NoNodeView lang={lang} />;
    case "specPreparing":
      return <SpecPreparingView />;
    case "specReview":
      return <SpecReviewView lang={lang} />;
    case "buildProgress":
      return <BuildProgressView lang={lang} />;
    case "testing":
      return <TestingView />;
    case "reviewing":
      return <ReviewingView />;
    case "done":
      return <DoneView lang={lang} />;
    case "interrupted":
      return <InterruptedView lang={lang} />;
    case "error":
      return <ErrorView lang={lang} onTestConnection={onTestConnection} />;
    case "blocked":
      return <BlockedView />;
    case "agentVersion":
      return status !== "idle" && claudeVersion ? (
        <p data-agent-version="" className="text-xs tracking-wide text-text-muted uppercase">
          {t("build.version", { version: claudeVersion })}
        </p>
      ) : null;
  }
}

function CustomDomainSlot() {
  const Panel = workspaceSlots.customDomainPanel;
  const open = useScreen((state) => state.customDomainOpen);
  const screen = useScreenStore();
  const id = useBuildStore((state) => state.currentProjectId);
  const deployUrl = useBuildStore((state) => state.deployUrl);
  // A product changed since its last publish has no address in the store, yet is still live at
  // the saved one: the domain attaches to that.
  const savedUrl = useProjectsStore((state) => state.projects.find((project) => project.id === id)?.deployUrl ?? null);
  if (!Panel || !open || !id) return null;
  return <Panel clientId={id} liveUrl={deployUrl ?? savedUrl} onClose={() => screen.getState().set({ customDomainOpen: false })} />;
}

function ModalPanelSlot({ lang }: { lang: Lang }) {
  const name = useScreen((state) => state.openPanel);
  const screen = useScreenStore();
  const id = useBuildStore((state) => state.currentProjectId);
  const projectDir = useBuildStore((state) => state.projectDir);
  const Panel = name ? workspaceSlots.modalPanels[name] : undefined;
  if (!Panel || !id) return null;
  return <Panel clientId={id} projectDir={projectDir} lang={lang} onClose={() => screen.getState().set({ openPanel: null })} />;
}

function Workspace() {
  const { i18n } = useTranslation();
  const lang = workspaceLang(i18n.language);
  useCloseGuard();
  useWebEditLoop(lang);
  const runConnectionTest = useScreenEffects();
  const checkup = useScreenCheckupSource();

  const s = useBuildStore(
    useShallow((state) => ({
      status: state.status,
      currentProjectId: state.currentProjectId,
      projectDir: state.projectDir,
      hasSpec: !!state.spec,
      claudeVersion: state.claudeVersion,
    })),
  );
  const saved = useProjectsStore((state) => !!s.currentProjectId && state.projects.some((project) => project.id === s.currentProjectId));
  const aiReady = useAuthStore((state) => canRunAi(state));
  const brainstormOpen = (workspaceSlots.brainstorm?.useOpen ?? (() => false))();
  const unsandboxedShown = useSandboxNotice(noticeShown);
  // Asked as the workspace opens, and afresh as each product opens (a yes kept for the runs may
  // have come before a program the runs need was checked, or moved), so that what the sandbox
  // cannot do is said before the founder starts anything that needs it.
  useEffect(() => {
    void (s.currentProjectId ? checkSandboxAgain() : sandboxStatus());
  }, [s.currentProjectId]);
  const { agentVersion, updateDismissed } = useScreen(useShallow((state) => ({ agentVersion: state.agentVersion, updateDismissed: state.updateDismissed })));

  const pieces = workspacePieces({
    status: s.status,
    running: isRunningStatus(s.status),
    saved,
    currentProjectId: s.currentProjectId,
    projectDir: s.projectDir,
    canRunAi: aiReady,
    agentUpdateShown: isAgentOutdated(agentVersion) && !updateDismissed,
    unsandboxedShown,
    brainstormOpen,
    hasSpec: s.hasSpec,
    claudeVersion: s.claudeVersion,
  });

  return (
    <CheckupContext.Provider value={checkup}>
      <main data-workspace="" data-status={s.status} className="min-h-full px-(--spacing-lg) pb-(--spacing-2xl)">
        <div className="mx-auto flex w-full max-w-[42rem] flex-col gap-(--spacing-xl)">
          {pieces.map((piece) => (
            <Piece key={piece} piece={piece} lang={lang} onTestConnection={runConnectionTest} />
          ))}
        </div>
        <CustomDomainSlot />
        <ModalPanelSlot lang={lang} />
      </main>
    </CheckupContext.Provider>
  );
}

export function WorkspaceScreen() {
  const [store] = useState(() => {
    const created = createScreenStore();
    // The end-to-end suites open the screen's panels and read its state as its controls do.
    registerTestHook("screen", created);
    return created;
  });
  return (
    <ScreenContext.Provider value={store}>
      <Workspace />
    </ScreenContext.Provider>
  );
}
