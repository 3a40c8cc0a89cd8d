// The Yours tab's content and the GitHub export panel, as the workspace screen takes them.

import { lazyView } from "../../shell/kit";
import type { ModalPanelProps } from "./slots";

const GithubPushPanel = lazyView(() => import("../../operations/exports/GithubPushPanel").then((m) => m.GithubPushPanel), "overlay");
export const YoursTabContent = lazyView(() => import("../yours/YoursTab").then((m) => m.YoursTabContent));

export function GithubModal({ projectDir, lang, onClose }: ModalPanelProps) {
  return projectDir ? <GithubPushPanel projectDir={projectDir} lang={lang} onClose={onClose} /> : null;
}
