// Hands the Yours tab and the GitHub export panel to the workspace screen.

import { exportBackendData } from "../../operations/backendService";
import { createGithubRepo } from "../../operations/exports/githubApi";
import { pushToGithub } from "../../operations/exports/gitPush";
import { exportSourceZip } from "../../operations/exports/sourceZip";
import { lazyView } from "../../shell/kit";
import { registerTestHook } from "../../shell/testHooks";
import { workspaceSlots, type ModalPanelProps } from "../slots";

const GithubPushPanel = lazyView(() => import("./GithubPushPanel").then((m) => m.GithubPushPanel), "overlay");
const YoursTabContent = lazyView(() => import("./YoursTab").then((m) => m.YoursTabContent));

function GithubModal({ projectDir, lang, onClose }: ModalPanelProps) {
  return projectDir ? <GithubPushPanel projectDir={projectDir} lang={lang} onClose={onClose} /> : null;
}

workspaceSlots.tabContent.yours = YoursTabContent;
workspaceSlots.modalPanels.github = GithubModal;

if (__NIRAB_TESTING__) registerTestHook("exports", { createGithubRepo, pushToGithub, exportSourceZip, exportBackendData });
