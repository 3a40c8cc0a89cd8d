// Hands the Yours tab and the GitHub export panel to the workspace screen.

import { exportBackendData } from "../../operations/backendService";
import { createGithubRepo } from "../../operations/exports/githubApi";
import { pushToGithub } from "../../operations/exports/gitPush";
import { exportSourceZip } from "../../operations/exports/sourceZip";
import { registerTestHook } from "../../shell/testHooks";
import { workspaceSlots, type ModalPanelProps } from "../slots";
import { GithubPushPanel } from "./GithubPushPanel";
import { YoursTabContent } from "./YoursTab";

function GithubModal({ projectDir, lang, onClose }: ModalPanelProps) {
  return projectDir ? <GithubPushPanel projectDir={projectDir} lang={lang} onClose={onClose} /> : null;
}

workspaceSlots.tabContent.yours = YoursTabContent;
workspaceSlots.modalPanels.github = GithubModal;

if (__NIRAB_TESTING__) registerTestHook("exports", { createGithubRepo, pushToGithub, exportSourceZip, exportBackendData });
