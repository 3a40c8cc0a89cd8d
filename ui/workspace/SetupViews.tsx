// The views in which no product work goes on: the agent or node missing, a build interrupted,
// a run failed, a request refused; and the banner for an outdated agent.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { AnthropicKeyPanel } from "../account/AnthropicKeyPanel";
import { hostnameOf } from "../account/probe";
import { serviceBaseUrl } from "../account/service";
import { useBuildStore } from "../pipeline/buildStore";
import { useProjectsStore } from "../projects/projectsStore";
import { classifyError, sandboxStartPattern } from "../agent/errors";
import { installAgent, useAgentProbe, type InstallFailureKind } from "../agent/presence";
import type { SandboxStatus } from "../agent/sandbox";
import { SandboxRemedy } from "../agent/SandboxRemedy";
import { CommandBox, LogBox, PrimaryButton, SecondaryButton, useUiStore, CloseGlyph } from "../shell/kit";
import { openUrl } from "../shell/services";
import { currentSavedRecord, leaveAgentSetup, resumeAfterAgentInstall } from "./actions";
import { agentResumeAction, errorButtons, goOnButton, resumeLane, supportAnchorFor, type ErrorButton } from "./screenRules";
import { Card, Notice, TextButton, Working } from "../shell/kit/parts";
import { useScreen, useScreenStore } from "./screenState";
import { agentDocsUrl, agentInstallCommand, hasVerifiedInstaller, installerUrl, nodeDownloadUrl } from "../shell/settings";
import { costLabel, type Lang } from "../shell/text";

function openOutside(address: string) {
  void openUrl(address).catch(() => {});
}

export function AgentInstallPanel({ onInstalled, onRetry }: { onInstalled(): void; onRetry(): void }) {
  const { t } = useTranslation();
  const [installing, setInstalling] = useState(false);
  const [failure, setFailure] = useState<InstallFailureKind | null>(null);

  const install = async () => {
    setInstalling(true);
    setFailure(null);
    const result = await installAgent();
    setInstalling(false);
    if (result.ok) onInstalled();
    else setFailure(result.kind ?? "generic");
  };

  if (installing) return <Working>{t("build.noClaude.installing")}</Working>;
  // Without a verified installer the native install can only refuse; the founder runs the
  // vendor's command instead and comes back to "Try again".
  const verified = hasVerifiedInstaller();
  return (
    <div data-agent-install={verified ? "" : "manual"} className="flex flex-col gap-(--spacing-md)">
      {verified ? null : (
        <div className="flex flex-col gap-(--spacing-sm)">
          <p className="text-sm leading-relaxed text-text-secondary">{t("build.noClaude.manual.intro")}</p>
          <CommandBox command={agentInstallCommand()} copyLabel={t("build.noClaude.manual.copy")} copiedLabel={t("build.noClaude.manual.copied")} />
        </div>
      )}
      <div className="flex flex-wrap gap-(--spacing-sm)">
        {verified ? (
          <PrimaryButton data-action="install-agent" onClick={() => void install()}>
            {t("build.noClaude.install")}
          </PrimaryButton>
        ) : null}
        <SecondaryButton data-action="agent-guide" onClick={() => openOutside(agentDocsUrl())}>
          {t("build.noClaude.cta")}
        </SecondaryButton>
        <SecondaryButton data-action="agent-retry" onClick={onRetry}>
          {t("build.noClaude.retry")}
        </SecondaryButton>
      </div>
      {failure ? (
        <p data-install-failure={failure} role="alert" className="text-sm leading-relaxed text-danger">
          {t(`build.noClaude.fail.${failure}`, { agentHost: hostnameOf(installerUrl()), serviceHost: hostnameOf(serviceBaseUrl()) })}
        </p>
      ) : null}
    </div>
  );
}

// Why the agent cannot be used: it is not there, or it is there and did not answer its probe.
export function NoClaudeBody({ className }: { className: string }) {
  const { t } = useTranslation();
  const hung = useAgentProbe((probe) => probe.hung);
  return (
    <p data-agent-hung={hung ? "" : undefined} className={className}>
      {t(hung ? "build.noClaude.hung" : "build.noClaude.body")}
    </p>
  );
}

// After a "Try again" that still found no agent: said anew at each press, so a press never looks
// as if it did nothing.
function StillNotFound() {
  const { t } = useTranslation();
  const looks = useScreen((state) => state.agentLooks);
  const hung = useAgentProbe((probe) => probe.hung);
  if (looks < 2) return null;
  return (
    <p key={looks} data-agent-still-missing={looks} role="status" className="nb-reveal text-sm leading-relaxed text-warn">
      {t(hung ? "build.noClaude.stillHung" : "build.noClaude.stillMissing", { count: looks })}
    </p>
  );
}

export function NoClaudeView({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const resume = () => void resumeAfterAgentInstall(lang);
  const retry = async () => {
    await resumeAfterAgentInstall(lang);
    if (useBuildStore.getState().status !== "no-claude") return;
    const looks = screen.getState().agentLooks;
    screen.getState().set({ agentLooks: Math.max(looks, 1) + 1 });
  };
  // Installing may take the founder away for a while: the way back keeps what they typed.
  const s = useBuildStore(
    useShallow((state) => ({ projectDir: state.projectDir, spec: state.spec, lastIterate: state.lastIterate, currentProjectId: state.currentProjectId })),
  );
  const saved = useProjectsStore((state) => state.projects.some((project) => project.id === s.currentProjectId));
  const toProduct = agentResumeAction({ ...s, saved }) === "change";
  return (
    <section data-view="no-claude" className="flex flex-col gap-(--spacing-lg)">
      <h1 className="font-serif text-2xl leading-tight text-text-primary">{t("build.noClaude.title")}</h1>
      <NoClaudeBody className="leading-relaxed text-text-secondary" />
      <AgentInstallPanel onInstalled={resume} onRetry={() => void retry()} />
      <StillNotFound />
      <TextButton data-action="agent-back" className="self-start" onClick={leaveAgentSetup}>
        ← {t(toProduct ? "build.error.backToProduct" : "build.noClaude.back")}
      </TextButton>
    </section>
  );
}

export function NoNodeView({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const retry = useBuildStore((state) => state.retryFromNoNode);
  return (
    <section data-view="no-node" className="flex flex-col gap-(--spacing-lg)">
      <h1 className="font-serif text-2xl leading-tight text-text-primary">{t("build.noNode.title")}</h1>
      <p className="leading-relaxed text-text-secondary">{t("build.noNode.body")}</p>
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <PrimaryButton data-action="download-node" onClick={() => openOutside(nodeDownloadUrl())}>
          {t("build.noNode.install")}
        </PrimaryButton>
        <SecondaryButton data-action="node-retry" onClick={() => void retry(lang)}>
          {t("build.noNode.retry")}
        </SecondaryButton>
      </div>
    </section>
  );
}

export function InterruptedView({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const { confirmBuild, reset } = useBuildStore(useShallow((state) => ({ confirmBuild: state.confirmBuild, reset: state.reset })));
  return (
    <section data-view="interrupted" className="flex flex-col gap-(--spacing-lg)">
      <h1 className="font-serif text-2xl leading-tight text-text-primary">{t("build.interrupted.heading")}</h1>
      <p className="leading-relaxed text-text-secondary">{t("build.interrupted.body")}</p>
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <PrimaryButton data-action="resume" onClick={() => void confirmBuild?.(lang)}>
          {t("build.error.resume")}
        </PrimaryButton>
        <SecondaryButton data-action="restart" onClick={reset}>
          {t("build.error.restart")}
        </SecondaryButton>
      </div>
    </section>
  );
}

export function ErrorView({ lang, onTestConnection }: { lang: Lang; onTestConnection(): void }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      error: state.error,
      runLane: state.runLane,
      lastIterate: state.lastIterate,
      projectDir: state.projectDir,
      phaseMode: state.phaseMode,
      spec: state.spec,
      costUsd: state.costUsd,
      confirmBuild: state.confirmBuild,
      resumeIterate: state.resumeIterate,
      openSaved: state.openSaved,
      reset: state.reset,
    })),
  );
  const openSupport = useUiStore((state) => state.openSupport);
  const connection = useScreen((state) => state.connection);
  const saved = currentSavedRecord();
  const classified = classifyError(s.error ?? "", lang);
  const { kind, detail } = classified;
  const [showDetail, setShowDetail] = useState(false);
  const lane = resumeLane({ ...s, errorKind: kind, saved: !!saved });
  const buttons = errorButtons(lane, !!saved, kind);
  // A sandbox that could not be made names the buttons that stand here.
  const message = sandboxStartPattern.test(s.error ?? "")
    ? t("build.error.sandbox", { button: t(goOnButton(buttons).label), support: t("build.error.support") })
    : classified.message;
  const incomplete = s.error === "claude-max-turns";

  const press = (button: ErrorButton) => {
    switch (button.action) {
      case "confirmBuild":
        return void s.confirmBuild?.(lang);
      case "resumeIterate":
        return void s.resumeIterate?.(lang);
      case "openSaved": {
        const record = currentSavedRecord();
        if (record) s.openSaved(record);
        return;
      }
      case "reset":
        return s.reset();
      case "testConnection":
        return onTestConnection();
      case "support":
        return openSupport(detail ? `${message}\n\n${detail}` : message, supportAnchorFor(kind));
    }
  };

  return (
    <section data-view="error" data-error-kind={kind} data-lane={lane ?? ""} className="flex flex-col gap-(--spacing-lg)">
      <h1 className={`font-serif text-2xl leading-tight ${incomplete ? "text-text-primary" : "text-danger"}`}>
        {t(incomplete ? "build.error.incompleteHeading" : "build.error.heading")}
      </h1>
      <LogBox>
        <span data-error-message="">{message}</span>
      </LogBox>
      {detail ? (
        <div className="flex flex-col gap-(--spacing-xs)">
          <TextButton data-action="errorDetails" aria-expanded={showDetail} className="self-start" onClick={() => setShowDetail(!showDetail)}>
            {t(showDetail ? "build.building.hideDetails" : "build.building.details")}
          </TextButton>
          {showDetail ? (
            <pre data-error-detail="" className="text-xs leading-relaxed break-words whitespace-pre-wrap text-text-muted">
              {detail}
            </pre>
          ) : null}
        </div>
      ) : null}
      {kind === "config" ? (
        <Card data-own-key="">
          <AnthropicKeyPanel />
        </Card>
      ) : null}
      <div className="flex flex-wrap gap-(--spacing-sm)">
        {buttons.map((button) => {
          const Button = button.style === "primary" ? PrimaryButton : SecondaryButton;
          const checking = button.action === "testConnection" && connection === "checking";
          return (
            <Button key={button.action} data-action={button.action} disabled={checking} onClick={() => press(button)}>
              {t(checking ? "build.error.testConnChecking" : button.label)}
            </Button>
          );
        })}
      </div>
      {connection && connection !== "checking" ? (
        <p
          data-connection={connection.ok ? "ok" : connection.reason}
          role="status"
          className={`text-sm leading-relaxed ${connection.ok ? "text-positive" : "text-danger"}`}
        >
          {t(connection.ok ? "build.error.testConnOk" : connection.reason === "timeout" ? "build.error.testConnTimeout" : "build.error.testConnBlocked", {
            host: hostnameOf(serviceBaseUrl()),
            button: t(goOnButton(buttons).label),
          })}
        </p>
      ) : null}
      {lane ? <p className="text-sm text-text-muted">{t(lane === "change" ? "build.error.resumeChangeHint" : "build.error.resumeHint")}</p> : null}
      {costLabel(s.costUsd, lang) ? (
        <p data-cost="total" className="text-sm text-text-muted">
          {t("build.cost.total")}: {costLabel(s.costUsd, lang)}
        </p>
      ) : null}
    </section>
  );
}

export function BlockedView() {
  const { t } = useTranslation();
  const { category, reset } = useBuildStore(useShallow((state) => ({ category: state.blockedCategory, reset: state.reset })));
  return (
    <section data-view="blocked" className="flex flex-col gap-(--spacing-lg)">
      <h1 className="font-serif text-2xl leading-tight text-text-primary">{t("build.blocked.heading")}</h1>
      <p className="leading-relaxed text-text-secondary">{t("build.blocked.body")}</p>
      {category ? <p className="text-sm text-warn">{t(`build.blocked.category.${category}`)}</p> : null}
      <PrimaryButton data-action="restart" className="self-start" onClick={reset}>
        {t("build.blocked.restart")}
      </PrimaryButton>
    </section>
  );
}

function DismissButton({ label, onDismiss }: { label: string; onDismiss(): void }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onDismiss}
      className="rounded-sm p-(--spacing-xs) text-text-muted hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent"
    >
      <CloseGlyph />
    </button>
  );
}

// Over every view, from the first answer on (asked as the workspace opens, before any run), while
// the latest answer is that no sandbox can be made here or that a program the runs need cannot
// start in it, until the founder dismisses that answer.
export function UnsandboxedNotice({ status, onDismiss }: { status: SandboxStatus; onDismiss(): void }) {
  const { t } = useTranslation();
  const hidden = status.available;
  return (
    <Notice
      tone="warn"
      data-unsandboxed={hidden ? undefined : status.kind}
      data-sandbox-hidden={hidden ? "" : undefined}
      data-sandbox-unchecked-notice={hidden && status.unchecked ? "" : undefined}
      className="flex items-start gap-(--spacing-md)"
    >
      <div className="flex min-w-0 flex-1 flex-col gap-(--spacing-sm)">
        <p data-notice-title="" className="font-medium text-text-primary">
          {t(
            !status.available
              ? "build.unsandboxed.title"
              : status.hidden
                ? "build.unsandboxed.hidden.title"
                : status.unchecked
                  ? "build.unsandboxed.unchecked.title"
                  : "build.unsandboxed.proxy.title",
          )}
        </p>
        <SandboxRemedy status={status} />
      </div>
      <DismissButton label={t("build.unsandboxed.dismiss")} onDismiss={onDismiss} />
    </Notice>
  );
}

export function AgentUpdateBanner({ version, onDismiss }: { version: string; onDismiss(): void }) {
  const { t } = useTranslation();
  return (
    <Notice tone="warn" data-agent-update="" className="flex items-start gap-(--spacing-md)">
      <div className="flex flex-1 flex-col gap-(--spacing-xs)">
        <p className="text-text-secondary">{t("build.claudeUpdate.body", { version })}</p>
        <TextButton className="self-start" onClick={() => openOutside(agentDocsUrl())}>
          {t("build.claudeUpdate.cta")}
        </TextButton>
      </div>
      <DismissButton label={t("build.claudeUpdate.dismiss")} onDismiss={onDismiss} />
    </Notice>
  );
}
