// The held gate as the application is put together: every action of the composed build store is
// either a starter that asks the gate first, or one that starts nothing in the product folder; a
// new action that runs something there fails the first test until it is listed (and wrapped).
// While a heal's change is held, no composed starter reaches the native side at all.

import { beforeEach, describe, expect, it } from "vitest";

import { useBuildStore } from "../pipeline/buildStore";
import { heldStarters } from "../pipeline/heldGate";
import { heldStarterCalls } from "../pipeline/testing/heldStarterCalls";
import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { compose } from "./compose";

// What each of the others does instead of running something in the product folder.
const notStarters: Record<string, string> = {
  setIdea: "keeps the home view's idea",
  backToIdea: "goes back to the home view",
  setReferenceImages: "a choice of the home view",
  setReferenceUrl: "a choice of the home view",
  setBrandImages: "a choice of the home view",
  setProjectType: "a choice of the home view",
  setBuildQuality: "a choice of the home view",
  dismissSimilarPrompt: "closes a question",
  reset: "leaves the product",
  cancelBuild: "stops a run",
  retryFromNoNode: "goes on through `iterate`, or builds a new product",
  openSaved: "opens a saved product",
  markSecretsProvided: "writes the record",
  onAgentLine: "shows a line of a run",
  startSpec: "writes the spec of a new product",
  confirmBuild: "builds a new product",
  continueHeldChange: "the founder's choice on a held change",
  undoHeldChange: "the founder's choice on a held change",
  stopPreview: "stops the preview",
  dismissShipGate: "closes a question",
  cancelPackaging: "stops a run",
  // The icon is the product's own file copied as it is; the feature graphic is a page the
  // application writes in the product's colours.
  generateStoreIcon: "copies a file",
  generateStoreFeatureGraphic: "renders the application's own page",
  setFinancialMarkdown: "keeps a text",
  restorePapers: "reads the papers back",
  setSimPersona: "a choice of the simulation",
  finishHeal: "ends a heal through `publish`",
  // keytool in the signing sandbox, which runs no program of the product, reads a key set aside.
  loadSigningKeys: "reads the keys set aside",
  chooseSigningKey: "the founder's choice on a key set aside",
};

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
});

describe("the composed application under a held change", () => {
  it("lists every action of the build store as a starter under the gate or as one that starts nothing", () => {
    compose();
    const actions = Object.entries(useBuildStore.getState())
      .filter(([, value]) => typeof value === "function")
      .map(([name]) => name)
      .sort();
    expect(actions).toEqual([...Object.keys(heldStarters), ...Object.keys(notStarters)].sort());
    expect(heldStarterCalls.map(([name]) => name).sort()).toEqual(Object.keys(heldStarters).sort());
  });

  it.each(heldStarterCalls)("%s asks first and reaches no native command", async (_name, call, ask) => {
    compose();
    const hold = { files: [".claude/settings.json", "package.json"], healFlow: "cart" };
    useBuildStore.setState({
      status: "done",
      projectDir: "/home/u/NirabProjects/shop",
      currentProjectId: "p1",
      previewStatus: "running",
      previewUrl: "http://127.0.0.1:5173/",
      previewDevUrl: "http://127.0.0.1:5173/",
      runnableHold: hold,
    });
    await call(useBuildStore.getState(), []);
    await bridge.settle();
    expect(bridge.calls).toEqual([]);
    expect(useBuildStore.getState()).toMatchObject({ runnableHold: hold, heldGateFor: ask });
  });
});
