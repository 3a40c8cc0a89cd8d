// The repository audit as one in-memory store: clone, disarm the clone, the audit, the
// architecture summary and the review (each awaited in turn, each re-checked against `reset`),
// the report, then the clone joins the projects list as an audit. While the status is not
// "idle" the root view shows the audit screen alone.
//
// `stop` is the way off while cloning or auditing: git or the agent is stopped with everything it
// started and the screen goes back home with the reference still typed. A clone that never became
// an audit (stopped, failed, or left behind by `reset`) is removed once its last step has ended,
// so no half-made or unlisted clone stays in the projects folder.

import { create } from "zustand";

import { failureText } from "../../agent/process";
import { useProjectsStore } from "../../projects/projectsStore";
import { newClientId } from "../../agent/similarity";
import type { ReviewResult } from "../../prompts/fixReviewPrompts";
import type { AuditResult } from "./auditResult";
import { writeAuditReport } from "./auditReport";
import { cloneRepo, disarmClone, removeClone, runGuardedArchitecture, runGuardedReview, runRepoAudit } from "./auditRuns";

export type AuditStatus = "idle" | "cloning" | "auditing" | "done" | "error";

export interface AuditState {
  status: AuditStatus;
  url: string;
  projectDir: string | null;
  result: AuditResult | null;
  arch: string | null;
  review: ReviewResult | null;
  reportPath: string | null;
  costUsd: number;
  error: string | null;
}

export interface AuditActions {
  setUrl(text: string): void;
  reset(): void;
  // Ends a clone or audit under way; the reference stays for another try.
  stop(): void;
  importAndAudit(lang: "tr" | "en"): Promise<void>;
}

const initial = (): AuditState => ({
  status: "idle",
  url: "",
  projectDir: null,
  result: null,
  arch: null,
  review: null,
  reportPath: null,
  costUsd: 0,
  error: null,
});

// Bumped by `reset`, `stop` and every start, so that an audit left behind stops touching the state.
let generation = 0;
// The signal of the audit under way.
let running: AbortController | null = null;

function endRun(): void {
  generation += 1;
  running?.abort();
  running = null;
}

export const useAuditStore = create<AuditState & AuditActions>()((set, get) => ({
  ...initial(),
  setUrl: (text) => set({ url: text }),
  reset: () => {
    endRun();
    set(initial());
  },
  stop: () => {
    const { status, url } = get();
    if (status !== "cloning" && status !== "auditing") return;
    endRun();
    set({ ...initial(), url });
  },
  importAndAudit: async (lang) => {
    const url = get().url.trim();
    const { status } = get();
    if (url === "" || status === "cloning" || status === "auditing") return;
    const run = ++generation;
    const current = () => run === generation;
    const controller = new AbortController();
    running = controller;
    const signal = controller.signal;
    set({ status: "cloning", error: null, result: null, arch: null, review: null, reportPath: null, costUsd: 0 });
    // The clone folder, once git may have begun writing it; kept only by an audit that is done.
    let clone: string | null = null;
    let kept = false;
    try {
      const { projectDir, repoName } = await cloneRepo(url, { signal, onFolder: (folder) => (clone = folder) });
      if (!current()) return;
      set({ projectDir, status: "auditing" });
      await disarmClone(projectDir, signal);
      if (!current()) return;
      const audited = await runRepoAudit(projectDir, lang, signal);
      if (!current()) return;
      const arch = await runGuardedArchitecture(projectDir, lang, signal);
      if (!current()) return;
      const reviewed = await runGuardedReview(projectDir, lang, signal);
      if (!current()) return;
      const costUsd = audited.costUsd + arch.costUsd + reviewed.costUsd;
      const reportPath = await writeAuditReport({
        url,
        cwd: projectDir,
        lang,
        audit: audited.audit,
        arch: arch.text,
        review: reviewed.review,
        costUsd,
      });
      if (!current()) return;
      kept = true;
      set({ status: "done", result: audited.audit, arch: arch.text, review: reviewed.review, reportPath, costUsd });
      useProjectsStore.getState().add({
        id: newClientId(),
        idea: repoName,
        projectDir,
        spec: null,
        summary: audited.audit.summary || null,
        testStatus: null,
        reviewVerdict: reviewed.review.verdict,
        reviewSummary: reviewed.review.summary,
        costUsd,
        createdAt: Date.now(),
        kind: "audit",
      });
    } catch (failure) {
      if (current()) set({ status: "error", projectDir: null, error: failureText(failure) || "clone-failed" });
    } finally {
      if (running === controller) running = null;
      if (clone !== null && !kept) await removeClone(clone).catch((failure) => console.warn("[nirab] the clone could not be removed", failure));
    }
  },
}));
