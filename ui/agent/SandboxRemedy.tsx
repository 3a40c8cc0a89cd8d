// What the founder can weigh and do about a sandbox this machine cannot make or cannot start a
// program in: what runs unprotected, the one command that removes the risk (to copy into a
// terminal), and "Check again". Shared by the workspace's notice and a heal held for want of a
// sandbox, so both say the same.

import { useEffect } from "react";
import { useTranslation } from "react-i18next";

import { CommandBox, SecondaryButton } from "../shell/kit";
import { agentInstallCommand } from "../shell/settings";
import { FailureDetails } from "./FailureDetails";
import { checkSandboxFromNotice, sandboxStatus, useSandboxNotice, type HiddenProgram, type SandboxRefusal, type SandboxStatus } from "./sandbox";

// Debian's packages: the set-up this application documents installs these.
export const sandboxFixCommand: Record<SandboxRefusal, string> = {
  missing: "sudo apt install bubblewrap",
  refused: "sudo sysctl -w kernel.unprivileged_userns_clone=1",
};

// `sysctl -w` holds only until the next restart; a file under /etc/sysctl.d/ is read at every
// start. The setting is Debian's kernel's own (Ubuntu's kernels carry it too).
export const sandboxLastingFixCommand: Partial<Record<SandboxRefusal, string>> = {
  refused: "echo kernel.unprivileged_userns_clone=1 | sudo tee /etc/sysctl.d/60-nirab-userns.conf",
};

// How each program the runs need is installed for the whole system; another program has no one
// command, only the advice.
export function hiddenProgramCommand(program: string): string | null {
  if (program === "node") return "sudo apt install nodejs";
  if (program === "npm") return "sudo apt install npm";
  if (program === "claude") return agentInstallCommand();
  return null;
}

// The latest answer, asked for when none came yet.
export function useSandboxAnswer(): SandboxStatus | null {
  const latest = useSandboxNotice((state) => state.latest);
  useEffect(() => {
    if (!latest) void sandboxStatus();
  }, [latest]);
  return latest;
}

function Command({ command }: { command: string }) {
  const { t } = useTranslation();
  return <CommandBox command={command} copyLabel={t("build.unsandboxed.copy")} copiedLabel={t("build.unsandboxed.copied")} />;
}

function CheckAgain() {
  const { t } = useTranslation();
  const checking = useSandboxNotice((state) => state.checking);
  const checks = useSandboxNotice((state) => state.checks);
  return (
    <div className="flex flex-wrap items-center gap-x-(--spacing-md) gap-y-(--spacing-xs)">
      <SecondaryButton data-action="sandbox-check" disabled={checking} onClick={() => void checkSandboxFromNotice()}>
        {t(checking ? "build.unsandboxed.checking" : "build.unsandboxed.check")}
      </SecondaryButton>
      {/* Said anew at each press, so that a check that found the same never looks like nothing. */}
      {checks > 0 && !checking ? (
        <p key={checks} data-sandbox-still="" role="status" className="nb-reveal text-sm text-text-secondary">
          {t("build.unsandboxed.still")}
        </p>
      ) : null}
    </div>
  );
}

function HiddenPrograms({ hidden }: { hidden: HiddenProgram[] }) {
  const { t } = useTranslation();
  return (
    <ul data-sandbox-hidden-programs="" className="flex flex-col gap-(--spacing-sm)">
      {hidden.map((entry) => {
        const command = hiddenProgramCommand(entry.program);
        return (
          <li key={entry.program} data-hidden-program={entry.program} className="flex flex-col gap-(--spacing-xs)">
            <span className="text-sm text-text-primary">
              <code className="font-mono">{entry.program}</code>
              {entry.path ? <span className="text-text-secondary"> — {t("build.unsandboxed.hidden.where", { path: entry.path })}</span> : null}
            </span>
            {command ? <Command command={command} /> : null}
          </li>
        );
      })}
    </ul>
  );
}

// The check's sandbox could not be made: the start failure in the founder's words, what the
// native runner said (bwrap's line) behind "Show details".
function Unchecked({ said }: { said: string }) {
  const { t } = useTranslation();
  return (
    <div data-sandbox-unchecked="" className="flex flex-col gap-(--spacing-xs)">
      <p className="text-text-secondary">{t("build.unsandboxed.unchecked.body")}</p>
      <FailureDetails name="sandbox" detail={said} />
    </div>
  );
}

// Nothing for a plain yes.
export function SandboxRemedy({ status }: { status: SandboxStatus }) {
  const { t } = useTranslation();
  if (status.available && !status.hidden && !status.unchecked && !status.loopbackProxy) return null;
  const shown = status.available ? (status.hidden ? "hidden" : status.unchecked ? "unchecked" : "proxy") : status.kind;
  return (
    <div data-sandbox-remedy={shown} className="flex flex-col gap-(--spacing-sm) text-sm leading-relaxed">
      {status.available ? (
        <>
          {status.unchecked ? <Unchecked said={status.unchecked} /> : null}
          {status.hidden ? (
            <>
              <p className="text-text-secondary">{t("build.unsandboxed.hidden.body")}</p>
              <HiddenPrograms hidden={status.hidden} />
              <p className="text-text-secondary">{t("build.unsandboxed.hidden.fix")}</p>
            </>
          ) : null}
          {status.loopbackProxy ? (
            <p data-sandbox-proxy={status.loopbackProxy.variable} className="text-text-secondary">
              {t("build.unsandboxed.proxy.body", { variable: status.loopbackProxy.variable, address: status.loopbackProxy.address })}
            </p>
          ) : null}
        </>
      ) : (
        <>
          <p data-sandbox-risk="" className="text-text-secondary">
            {t("build.unsandboxed.risk")}
          </p>
          <p className="text-text-secondary">{t(`build.unsandboxed.${status.kind}.fix`)}</p>
          <Command command={sandboxFixCommand[status.kind]} />
          {sandboxLastingFixCommand[status.kind] ? (
            <>
              <p className="text-text-secondary">{t(`build.unsandboxed.${status.kind}.lasting`)}</p>
              <Command command={sandboxLastingFixCommand[status.kind]!} />
              {/* Only kernels with Debian's patch have the setting; elsewhere something else refuses. */}
              <p data-sandbox-kernels="" className="text-text-secondary">
                {t(`build.unsandboxed.${status.kind}.kernels`)}
              </p>
            </>
          ) : null}
        </>
      )}
      {/* A start that failed has nothing to install first. */}
      {shown === "unchecked" ? null : <p className="text-text-secondary">{t("build.unsandboxed.after")}</p>}
      <CheckAgain />
    </div>
  );
}
