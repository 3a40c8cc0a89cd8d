// The repository audit as one in-memory store: clone, disarm the clone, the audit, the
// architecture summary and the review (each awaited in turn, each re-checked against `reset`),
// the report, then the clone joins the projects list as an audit. While the status is not
// "idle" the root view shows the audit screen alone.

import { create } from "zustand";

import { failureText } from "../../agent/process";
import { useProjectsStore } from "../../projects/projectsStore";
import { newClientId } from "../../agent/similarity";
import type { ReviewResult } from "../../prompts/fixReviewPrompts";
import type { AuditResult } from "./auditResult";
import { writeAuditReport } from "./auditReport";
import { cloneRepo, disarmClone, runGuardedArchitecture, runGuardedReview, runRepoAudit } from "./auditRuns";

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

// Bumped by `reset` and by every start, so that an audit left behind stops touching the state.
let generation = 0;

export const useAuditStore = create<AuditState & AuditActions>()((set, get) => ({
  ...initial(),
  setUrl: (text) => set({ url: text }),
  reset: () => {
    generation += 1;
    set(initial());
  },
  importAndAudit: async (lang) => {
    const url = get().url.trim();
    const { status } = get();
    if (url === "" || status === "cloning" || status === "auditing") return;
    const run = ++generation;
    const current = () => run === generation;
    set({ status: "cloning", error: null, result: null, arch: null, review: null, reportPath: null, costUsd: 0 });
    try {
      const { projectDir, repoName } = await cloneRepo(url);
      if (!current()) return;
      set({ projectDir, status: "auditing" });
      await disarmClone(projectDir);
      if (!current()) return;
      const audited = await runRepoAudit(projectDir, lang);
      if (!current()) return;
      const arch = await runGuardedArchitecture(projectDir, lang);
      if (!current()) return;
      const reviewed = await runGuardedReview(projectDir, lang);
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
      if (current()) set({ status: "error", error: failureText(failure) || "clone-failed" });
    }
  },
}));
