// Workspace actions that pick which build-store action to call. The store does the work; these
// only choose, from the state at the moment of the click.

import { useBuildStore } from "../pipeline/buildStore";
import { useProjectsStore } from "../projects/projectsStore";
import { agentResumeAction } from "./screenRules";
import type { Lang } from "../shell/text";

export function currentSavedRecord() {
  const id = useBuildStore.getState().currentProjectId;
  return id ? useProjectsStore.getState().projects.find((project) => project.id === id) : undefined;
}

// The way back from the agent-missing view: to the saved product whose change request found the
// agent missing, else to the home view with the idea as typed.
export function leaveAgentSetup(): void {
  const state = useBuildStore.getState();
  const record = currentSavedRecord();
  const action = agentResumeAction({ projectDir: state.projectDir, spec: state.spec, lastIterate: state.lastIterate, saved: !!record });
  if (action === "change" && record) state.openSaved(record);
  else state.backToIdea();
}

// Once the agent is in place, the action that found it missing goes on: the spec run for a new
// idea, the build of an approved spec, or the change request on a saved product.
export async function resumeAfterAgentInstall(lang: Lang): Promise<void> {
  const state = useBuildStore.getState();
  const action = agentResumeAction({
    projectDir: state.projectDir,
    spec: state.spec,
    lastIterate: state.lastIterate,
    saved: !!currentSavedRecord(),
  });
  if (action === "change") {
    // The store's retry repeats the last change request of the product in hand (an automatic heal
    // is left to its poller); it runs for the change lane, which a missing agent does not record.
    useBuildStore.setState({ phaseMode: "iterate" });
    await state.retryFromNoNode(lang);
    return;
  }
  if (action === "build") {
    await state.confirmBuild?.(lang);
    return;
  }
  await state.startSpec?.(lang, { skipSimilar: true });
}
