import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useAuthStore } from "../../account/authStore";
import { useBuildStore } from "../../pipeline/buildStore";
import { i18n } from "../../i18n";
import { fetchMessages } from "./phoneNotes";
import { PhoneInbox } from "./PhoneInbox";
import { usePhoneInbox } from "./poller";

const sent: { method: string; url: string; key: string | null; body: string | null }[] = [];

beforeEach(async () => {
  await i18n.changeLanguage("en");
  sent.length = 0;
  useAuthStore.setState({ nirabToken: "nrb_t" });
  useBuildStore.setState({ currentProjectId: "p 1" });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const headers = new Headers(init.headers);
      sent.push({ method: init.method ?? "GET", url, key: headers.get("x-api-key"), body: (init.body as string) ?? null });
      return new Response(JSON.stringify({ messages: [{ id: "a", kind: "note", text: "hi" }, { id: 7, kind: "note", text: "bad" }] }), { status: 200 });
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  usePhoneInbox.setState({ messages: [] });
});

describe("the phone inbox", { timeout: 30_000 }, () => {
  it("shows nothing while empty, counts the notes, and answers one put aside as seen", async () => {
    const { container } = render(<PhoneInbox lang="en" />);
    expect(container.innerHTML).toBe("");
    usePhoneInbox.setState({
      messages: [
        { id: "m1", kind: "note", text: "Bigger prices" },
        { id: "m 2", kind: "idea", text: "A desserts page" },
      ],
    });
    await waitFor(() => expect(screen.getByText("2 note(s) from your phone")).toBeTruthy());
    await userEvent.setup({ delay: null }).click(screen.getAllByRole("button", { name: "Done" })[1]!);
    expect(usePhoneInbox.getState().messages.map((m) => m.id)).toEqual(["m1"]);
    await waitFor(() => expect(sent.length).toBe(2));
    expect(sent).toEqual([
      { method: "PATCH", url: "https://nirab.app/api/messages?id=m%202", key: "nrb_t", body: null },
      { method: "POST", url: "https://nirab.app/api/messages", key: "nrb_t", body: JSON.stringify({ clientId: "p 1", text: "sys:note" }) },
    ]);
  });

  it("keeps a note applied while a fix is held, unanswered, and asks the held view into sight", async () => {
    const iterate = vi.fn(async () => {});
    useBuildStore.setState({ iterate, runnableHold: { files: ["package.json"], healFlow: "cart" }, heldGateFor: null, heldAsks: 0 });
    usePhoneInbox.setState({ messages: [{ id: "m1", kind: "note", text: "Bigger prices" }] });
    render(<PhoneInbox lang="en" />);
    await userEvent.setup({ delay: null }).click(await screen.findByRole("button", { name: "Apply" }));
    expect(usePhoneInbox.getState().messages.map((m) => m.id)).toEqual(["m1"]);
    expect(iterate).not.toHaveBeenCalled();
    expect(useBuildStore.getState()).toMatchObject({ heldGateFor: "phone", heldAsks: 1 });
    expect(sent).toEqual([]);
    useBuildStore.setState({ runnableHold: null, iterate: undefined });
  });

  it("fetches a product's messages, drops malformed ones, and sends nothing without a token", async () => {
    expect(await fetchMessages("p 1")).toEqual([{ id: "a", kind: "note", text: "hi" }]);
    expect(sent[0]!.url).toBe("https://nirab.app/api/messages?clientId=p%201");
    useAuthStore.setState({ nirabToken: null });
    expect(await fetchMessages("p 1")).toEqual([]);
    expect(sent.length).toBe(1);
  });
});
