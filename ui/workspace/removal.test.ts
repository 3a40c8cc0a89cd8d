import { describe, expect, it } from "vitest";

import type { ProjectRecord } from "../projects/projectsStore";
import type { DeleteInfo } from "../pipeline/backendService";
import { removeProject, type RemovalDeps, type RemovalQuestion } from "./removal";

interface Script {
  token: boolean;
  info?: DeleteInfo | null;
  deleteFails?: string;
  // Answers to the questions, in the order they are asked; an error is a dialog that cannot be
  // shown.
  answers: (boolean | Error)[];
}

async function removal(record: Partial<ProjectRecord>, script: Script) {
  const log: string[] = [];
  const answers = [...script.answers];
  const deps: RemovalDeps = {
    hasToken: () => script.token,
    ask: async (question: RemovalQuestion, name, okLabel) => {
      log.push(`ask ${question.split(".").pop()} «${name}» [${okLabel.split(".").pop()}]`);
      const answer = answers.shift() ?? false;
      if (answer instanceof Error) throw answer;
      return answer;
    },
    fetchDeleteInfo: async (id) => {
      log.push(`info ${id}`);
      return script.info ?? null;
    },
    deleteBackend: async (id) => {
      log.push(`delete ${id}`);
      if (script.deleteFails) throw new Error(script.deleteFails);
    },
    queueTeardown: (id) => log.push(`queue ${id}`),
    remove: (id) => log.push(`remove ${id}`),
  };
  await removeProject({ id: "p1", idea: "Café orders", projectDir: "/p/cafe", ...record }, deps);
  return log;
}

describe("removing a product", () => {
  it.each<[string, Partial<ProjectRecord>, Script, string[]]>([
    [
      "signed out, no backend: the local question and no service call",
      {},
      { token: false, answers: [true] },
      ["ask removeConfirmDraftLocal «Café orders» [removeConfirmOk]", "remove p1"],
    ],
    [
      "signed out with a backend: queued for tear-down on sign-in",
      { hasBackend: true },
      { token: false, answers: [true] },
      ["ask removeSigninRequired «Café orders» [removeKeepListOk]", "queue p1", "remove p1"],
    ],
    [
      "signed out, published without a backend flag: queued too, its hosting may exist",
      { deployUrl: "https://cafe.nirab.app" },
      { token: false, answers: [true] },
      ["ask removeSigninRequired «Café orders» [removeKeepListOk]", "queue p1", "remove p1"],
    ],
    [
      "signed in, the service knows a backend",
      {},
      { token: true, info: { backend: true, deployed: false }, answers: [true] },
      ["info p1", "ask removeConfirm «Café orders» [removeConfirmOk]", "delete p1", "remove p1"],
    ],
    [
      "signed in, the service knows neither",
      {},
      { token: true, info: { backend: false, deployed: false }, answers: [true] },
      ["info p1", "ask removeConfirmDraft «Café orders» [removeConfirmOk]", "delete p1", "remove p1"],
    ],
    [
      "signed in, no answer from the service",
      {},
      { token: true, info: null, answers: [true] },
      ["info p1", "ask removeConfirmUnknown «Café orders» [removeConfirmOk]", "delete p1", "remove p1"],
    ],
    [
      "the token was refused while deleting",
      {},
      { token: true, info: { backend: true, deployed: true }, deleteFails: "signin-required", answers: [true, true] },
      ["info p1", "ask removeConfirm «Café orders» [removeConfirmOk]", "delete p1", "ask removeSigninRequired «Café orders» [removeKeepListOk]", "queue p1", "remove p1"],
    ],
    [
      "the deletion failed otherwise",
      {},
      { token: true, info: { backend: true, deployed: true }, deleteFails: "backend-delete-failed-503", answers: [true, true] },
      ["info p1", "ask removeConfirm «Café orders» [removeConfirmOk]", "delete p1", "ask removeAnyway «Café orders» [removeAnywayOk]", "queue p1", "remove p1"],
    ],
    [
      "declining the first question changes nothing",
      { hasBackend: true },
      { token: true, info: { backend: true, deployed: false }, answers: [false] },
      ["info p1", "ask removeConfirm «Café orders» [removeConfirmOk]"],
    ],
    [
      "declining after a failed deletion keeps the record",
      {},
      { token: true, info: null, deleteFails: "backend-delete-failed-500", answers: [true, false] },
      ["info p1", "ask removeConfirmUnknown «Café orders» [removeConfirmOk]", "delete p1", "ask removeAnyway «Café orders» [removeAnywayOk]"],
    ],
  ])("%s", async (_, record, script, expected) => {
    expect(await removal(record, script)).toEqual(expected);
  });

  it("names a long idea by its first 60 characters", async () => {
    const log = await removal({ idea: "a".repeat(200) }, { token: false, answers: [false] });
    expect(log[0]).toContain(`«${"a".repeat(60)}»`);
  });

  // Whatever question cannot be shown, the record stays in the list and nothing is queued.
  it.each<[string, Partial<ProjectRecord>, Script, string[]]>([
    ["signed out, no backend", {}, { token: false, answers: [new Error("no dialog")] }, ["ask removeConfirmDraftLocal «Café orders» [removeConfirmOk]"]],
    [
      "signed out with a backend",
      { hasBackend: true },
      { token: false, answers: [new Error("no dialog")] },
      ["ask removeSigninRequired «Café orders» [removeKeepListOk]"],
    ],
    [
      "signed in, the first question",
      {},
      { token: true, info: { backend: true, deployed: false }, answers: [new Error("no dialog")] },
      ["info p1", "ask removeConfirm «Café orders» [removeConfirmOk]"],
    ],
    [
      "signed in, the question after a failed deletion",
      { hasBackend: true },
      { token: true, info: { backend: true, deployed: false }, deleteFails: "backend-delete-failed-500", answers: [true, new Error("no dialog")] },
      ["info p1", "ask removeConfirm «Café orders» [removeConfirmOk]", "delete p1", "ask removeAnyway «Café orders» [removeAnywayOk]"],
    ],
  ])("keeps the record when a dialog cannot be shown (%s)", async (_case, record, script, expected) => {
    const quiet = console.error;
    console.error = () => {};
    try {
      expect(await removal(record, script)).toEqual(expected);
    } finally {
      console.error = quiet;
    }
  });
});
