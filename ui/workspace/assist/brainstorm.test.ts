import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { initialAuthState, useAuthStore } from "../../account/authStore";
import { answeringChild } from "../../agent/testing/streamedChild";
import { i18n } from "../../i18n";
import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { installFakeBridge } from "../../shell/testing/fakeBridge";
import { useBrainstormStore } from "./brainstorm";

// The agent's answers, one per turn, as its one-shot JSON output; what it was sent is kept.
let answers: string[];
let prompts: string[];

beforeEach(async () => {
  await i18n.changeLanguage("en");
  answers = [];
  prompts = [];
  useAuthStore.setState({ ...initialAuthState(), authHydrated: true, mode: "byok", anthropicKey: "sk-ant-x" });
  const bridge = installFakeBridge().handle("nirab_projects_base", "/home/f/NirabProjects");
  bridge.handle(
    "exec_streamed",
    answeringChild(bridge, (args) => {
      if ((args.args as string[]).includes("--version")) return { stdout: "2.1.3 (Claude Code)\n", stderr: "", code: 0 };
      prompts.push(String(args.stdin));
      return { stdout: JSON.stringify({ result: answers.shift() ?? "" }), stderr: "", code: 0 };
    }),
  );
  useBrainstormStore.getState().start();
});

afterEach(() => {
  useBrainstormStore.getState().close();
  useBuildStore.setState(buildDefaults());
});

const handoff = (idea: string) => `Here it is:\n\`\`\`json\n{"ideaReady": true, "idea": "${idea}"}\n\`\`\`\nShall I build it?`;

describe("the brainstorm chat", () => {
  it("keeps the idea it proposed through later answers without one, and takes a newer one", async () => {
    const chat = useBrainstormStore.getState();
    answers.push(handoff("A plant swap app"), "Sure, swaps could also be local only.", handoff("A local plant swap app"));

    await chat.send("plants", "en");
    expect(useBrainstormStore.getState().candidateIdea).toBe("A plant swap app");
    expect(useBrainstormStore.getState().messages.at(-1)).toEqual({ role: "assistant", content: "Here it is:\n\nShall I build it?" });

    await chat.send("what about swaps nearby?", "en");
    expect(useBrainstormStore.getState().candidateIdea).toBe("A plant swap app");
    expect(useBrainstormStore.getState().messages.at(-1)?.content).toBe("Sure, swaps could also be local only.");

    await chat.send("yes, local", "en");
    expect(useBrainstormStore.getState().candidateIdea).toBe("A local plant swap app");
    expect(prompts).toHaveLength(3);
    expect(prompts[2]).toContain("what about swaps nearby?");

    let started = 0;
    useBuildStore.setState({ startSpec: async () => void (started += 1) });
    useBrainstormStore.getState().buildFromCandidate("en");
    expect(useBuildStore.getState().idea).toBe("A local plant swap app");
    expect(started).toBe(1);
    expect(useBrainstormStore.getState().open).toBe(false);
  });
});
