// The GitHub export dialog: the founder's token (used for this push only, never stored) and a
// repository name; a private repository is made and the product folder pushed to it.

import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { classifyError } from "../../agent/errors";
import { failureText } from "../../agent/process";
import { createGithubRepo, githubRepoCreatedPublic, githubRepoPublic, githubRepoTaken } from "./githubApi";
import { githubRepoConfig, RepoConfigRefused } from "../../agent/gitRunner";
import { cleanRepoName, pushToGithub, repoNameFor } from "./gitPush";
import { inertText } from "../audit/repoText";
import { githubNewTokenUrl } from "./settings";
import { Modal, PrimaryButton, SecondaryButton } from "../../shell/kit";
import { openUrl } from "../../shell/services";
import { Dot, TextButton, Working } from "../../shell/kit/parts";
import { cutText, type Lang } from "../../shell/text";

type PanelState = "idle" | "working" | "done" | "error";

const ownErrors: Record<string, string> = {
  [githubRepoPublic]: "github.errors.repoPublic",
  [githubRepoTaken]: "github.errors.repoTaken",
  [githubRepoCreatedPublic]: "github.errors.repoCreatedPublic",
  [githubRepoConfig]: "github.errors.repoConfig",
};

// The refused setting as the founder (or support) reads it: the repository chose its name, so it
// is written out inert and cut to a line.
export const shownSettingMaxChars = 120;
function shownSetting(failure: unknown): string {
  return failure instanceof RepoConfigRefused ? cutText(inertText(failure.setting), shownSettingMaxChars) : "";
}

export function newTokenAddress(): string {
  return `${githubNewTokenUrl()}?${new URLSearchParams({ scopes: "repo", description: "Nirab" })}`;
}

const fieldClass =
  "w-full rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) font-mono text-sm text-text-primary outline-none placeholder:text-text-muted focus-visible:border-accent focus-visible:outline-2 focus-visible:outline-accent disabled:opacity-60";

interface TextFieldProps {
  id: "github-token" | "github-repo";
  label: string;
  value: string;
  placeholder: string;
  disabled: boolean;
  secret?: boolean;
  onChange(value: string): void;
  children?: ReactNode;
}

// A labelled one-line field; the token is a password field, and neither is filled in or
// corrected by the web view.
function TextField({ id, label, value, placeholder, disabled, secret = false, onChange, children }: TextFieldProps) {
  return (
    <div className="flex flex-col gap-(--spacing-xs)">
      <label htmlFor={id} className="text-sm text-text-secondary">
        {label}
      </label>
      <input
        id={id}
        {...{ [`data-${id}`]: "" }}
        type={secret ? "password" : "text"}
        autoComplete="off"
        autoCapitalize="off"
        spellCheck={false}
        value={value}
        disabled={disabled}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
        className={fieldClass}
      />
      {children}
    </div>
  );
}

function open(address: string) {
  void openUrl(address).catch(() => {});
}

export function GithubPushPanel({ projectDir, lang, onClose }: { projectDir: string; lang: Lang; onClose(): void }) {
  const { t } = useTranslation();
  const [state, setState] = useState<PanelState>("idle");
  const [token, setToken] = useState("");
  const [repo, setRepo] = useState(() => repoNameFor(projectDir));
  const [repoUrl, setRepoUrl] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // A second press before the state has re-rendered must not start a second push.
  const running = useRef(false);
  const working = state === "working";
  const close = () => {
    if (!working) onClose();
  };

  const push = async () => {
    if (running.current) return;
    running.current = true;
    const key = token.trim();
    const name = cleanRepoName(repo.trim());
    setRepo(name);
    setState("working");
    setError(null);
    try {
      const created = await createGithubRepo(key, name, true);
      await pushToGithub(projectDir, key, created.owner, created.repo);
      setToken("");
      setRepoUrl(created.htmlUrl);
      setState("done");
    } catch (failure) {
      const code = failureText(failure);
      setError(ownErrors[code] ? t(ownErrors[code], { setting: shownSetting(failure) }) : classifyError(code, lang).message);
      setState("error");
    } finally {
      running.current = false;
    }
  };

  return (
    <Modal title={t("github.title")} ariaLabel={t("github.close")} onClose={close}>
      <form
        data-github-panel={state}
        className="flex flex-col gap-(--spacing-md)"
        onSubmit={(event) => {
          event.preventDefault();
          if (!working && token.trim() !== "" && repo.trim() !== "") void push();
        }}
      >
        <p className="text-sm leading-relaxed text-text-secondary">{t("github.intro")}</p>
        <TextField
          id="github-token"
          label={t("github.tokenLabel")}
          secret
          value={token}
          disabled={working}
          placeholder={t("github.tokenPlaceholder")}
          onChange={setToken}
        >
          <TextButton data-action="create-token" className="self-start text-xs" onClick={() => open(newTokenAddress())}>
            {t("github.createToken")}
          </TextButton>
        </TextField>
        <TextField id="github-repo" label={t("github.repoLabel")} value={repo} disabled={working} placeholder={t("github.repoPlaceholder")} onChange={setRepo} />
        <p className="text-xs leading-relaxed text-text-muted">{t("github.privacyNote")}</p>
        {working ? <Working>{t("github.pushing")}</Working> : null}
        {state === "error" && error ? (
          <p data-github-error="" role="alert" className="text-sm leading-relaxed text-danger">
            {error}
          </p>
        ) : null}
        {state === "done" && repoUrl ? (
          <div data-github-done="" className="flex flex-col gap-(--spacing-sm) rounded-md border border-border-subtle bg-bg-raised p-(--spacing-md)">
            <p className="flex items-center gap-(--spacing-sm) text-sm font-medium text-positive">
              <Dot tone="positive" />
              {t("github.done")}
            </p>
            <p data-github-url="" className="font-mono text-xs break-all text-text-secondary select-text">
              {repoUrl}
            </p>
            <PrimaryButton data-action="open-github" className="self-start" onClick={() => open(repoUrl)}>
              {t("github.open")}
            </PrimaryButton>
          </div>
        ) : null}
        <div className="flex flex-wrap justify-end gap-(--spacing-sm)">
          <SecondaryButton data-action="github-cancel" disabled={working} onClick={close}>
            {t(state === "done" ? "github.close" : "github.cancel")}
          </SecondaryButton>
          {state !== "done" ? (
            <PrimaryButton data-action="github-push" type="submit" disabled={working || token.trim() === "" || repo.trim() === ""}>
              {t("github.push")}
            </PrimaryButton>
          ) : null}
        </div>
      </form>
    </Modal>
  );
}
