// The documents list's waiting line offers Stop: the paper's agent run is stopped with its process
// group and the line goes back to its create button; a paper whose run passed its time limit says
// so through the error table.

import { act, render, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { i18n } from "../../i18n";
import { installDueDiligenceAction } from "../../operations/documents/dueDiligenceAction";
import { installFounderDocActions } from "../../operations/documents/founderActions";
import { useDocumentTimeouts } from "../../operations/documents/lateResult";
import { registerDocument } from "../../operations/documents/registry";
import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { installFakeBridge, type FakeBridge } from "../../shell/testing/fakeBridge";
import { dossierDocument } from "../slots/documents";
import { founderDocuments } from "../slots/founderDocs";
import { DocumentsList } from "./DocumentsList";

installDueDiligenceAction(useBuildStore);
installFounderDocActions(useBuildStore);
for (const entry of [dossierDocument, ...founderDocuments]) registerDocument(entry);

const folder = "/home/f/NirabProjects/cafe";

// Every agent run waits until its process group is stopped.
function hangingAgent(): { bridge: FakeBridge; runs: number[] } {
  const bridge = installFakeBridge();
  const runs: number[] = [];
  const channels = new Map<number, unknown>();
  bridge.handle("exec_streamed", (args: { onEvent: unknown }) => {
    const pid = 700 + runs.length;
    runs.push(pid);
    channels.set(pid, args.onEvent);
    return pid;
  });
  bridge.handle("kill_process", ({ pid }: { pid: number }) => {
    const channel = channels.get(pid);
    channels.delete(pid);
    if (channel) setTimeout(() => bridge.send(channel, { kind: "exit", code: -1 }), 0);
    return null;
  });
  return { bridge, runs };
}

const line = (key: string) => document.querySelector(`[data-document="${key}"]`) as HTMLElement;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  useBuildStore.setState({ ...buildDefaults(), status: "done", projectDir: folder, currentProjectId: "p1" });
  useDocumentTimeouts.setState({ bcStatus: false, marketStatus: false });
});

describe("a paper being made", () => {
  it("stops its run from the waiting line and offers to make it again", async () => {
    const { bridge, runs } = hangingAgent();
    const user = userEvent.setup();
    render(<DocumentsList lang="en" />);
    await user.click(within(line("business")).getByRole("button", { name: "Create business case" }));
    await waitFor(() => expect(runs).toHaveLength(1));
    expect(within(line("business")).getByRole("status").textContent).toBe("Writing the business case…");
    await user.click(within(line("business")).getByRole("button", { name: "Stop" }));

    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: runs[0] }]);
    expect(useBuildStore.getState().bcStatus).toBe("idle");
    await bridge.settle();
    expect(useBuildStore.getState()).toMatchObject({ bcStatus: "idle", bcMarkdown: null, error: null });
    expect(within(line("business")).getByRole("button", { name: "Create business case" })).toBeTruthy();
  });

  it("tells a paper whose run passed its time limit, and only that one", async () => {
    hangingAgent();
    render(<DocumentsList lang="en" />);
    act(() => {
      useBuildStore.setState({ bcStatus: "error", marketStatus: "error" });
      useDocumentTimeouts.setState({ bcStatus: true });
    });
    expect(within(line("business")).getByRole("alert").textContent).toBe(
      "The AI took too long to answer, so I stopped it. Try again; if it keeps happening, contact Support.",
    );
    expect(within(line("market")).getByRole("alert").textContent).toBe(
      "Couldn't create the market brief — could be a connection or load issue; try again.",
    );
  });
});

describe("a document's line", () => {
  const actions = () => [...line("dd").querySelectorAll("[data-action]")].map((button) => button.getAttribute("data-action"));

  it("offers to make a ready document again when its text is gone, and opens it once the text is there", () => {
    useBuildStore.setState({ ddStatus: "ready", ddMarkdown: null });
    render(<DocumentsList lang="en" />);
    expect(line("dd").getAttribute("data-document-status")).toBe("ready");
    expect(actions()).toEqual(["dd-create"]);

    act(() => useBuildStore.setState({ ddMarkdown: "# Product dossier" }));
    expect(actions()).toEqual(["dd-open"]);
  });
});

describe("a failed pricing suggestion in the documents list", () => {
  beforeEach(() => {
    useBuildStore.setState({ ...buildDefaults(), status: "done", currentProjectId: "p1", projectDir: "/home/f/NirabProjects/cafe" });
  });

  it.each([
    ["en", null, "Couldn't create the pricing suggestion — could be a connection or load issue; try again."],
    ["en", "pricing-unreadable", "An answer came back for the pricing suggestion, but I couldn't read a price plan from it. Try again."],
    ["tr", "pricing-unreadable", "Fiyat önerisi için bir yanıt geldi ama içinden bir fiyat planı okuyamadım. Tekrar dene."],
  ] as const)("in %s with the reason %s says: %s", async (lang, reason, text) => {
    await i18n.changeLanguage(lang);
    useBuildStore.setState({ pricingStatus: "error", pricingError: reason });
    const { container } = render(<DocumentsList lang={lang} />);
    expect(container.querySelector('[data-document="pricing"] [role="alert"]')?.textContent).toBe(text);
    expect(container.querySelector('[data-action="pricing-create"]')).not.toBeNull();
  });
});
