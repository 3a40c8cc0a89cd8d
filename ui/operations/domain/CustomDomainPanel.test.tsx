import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

const service = vi.hoisted(() => ({
  read: vi.fn<(clientId: string) => Promise<unknown>>(),
  connect: vi.fn<(clientId: string, domain: string) => Promise<unknown>>(),
}));
vi.mock("../../pipeline/backendService", async (original) => ({
  ...(await original<object>()),
  fetchCustomDomain: service.read,
  connectCustomDomain: service.connect,
}));

import { i18n } from "../../i18n";
import { CustomDomainPanel } from "./CustomDomainPanel";

const panelState = () => document.querySelector("[data-custom-domain]")?.getAttribute("data-state");

beforeEach(async () => {
  await i18n.changeLanguage("en");
  service.read.mockReset();
  service.connect.mockReset();
});

describe("the custom-domain panel", () => {
  it("drops a status read of the old domain that answers after the founder changed the domain", async () => {
    const user = userEvent.setup();
    service.read.mockResolvedValueOnce({ domain: "old-cafe.com", status: "pending_validation", cnameTarget: "edge.example.net" });
    render(<CustomDomainPanel clientId="p1" liveUrl="https://cafe.nirab.app" onClose={() => {}} />);
    await screen.findByRole("button", { name: "Refresh status" });
    expect(panelState()).toBe("pending");

    // A refresh that has not answered yet when the founder changes the domain.
    let answerOld!: (reply: unknown) => void;
    service.read.mockReturnValueOnce(new Promise((resolve) => (answerOld = resolve)));
    await user.click(screen.getByRole("button", { name: "Refresh status" }));
    await user.click(screen.getByRole("button", { name: "Change domain" }));
    const field = screen.getByRole("textbox");
    await user.clear(field);
    await user.type(field, "new-cafe.com");
    service.connect.mockResolvedValueOnce({ domain: "new-cafe.com", status: "pending_validation", cnameTarget: "edge.example.net" });
    await user.click(screen.getByRole("button", { name: "Connect" }));
    expect(service.connect).toHaveBeenCalledWith("p1", "new-cafe.com");
    expect(panelState()).toBe("pending");

    await act(async () => answerOld({ domain: "old-cafe.com", status: "active" }));
    expect(panelState()).toBe("pending");
    expect(document.body.textContent).toContain("new-cafe.com");
  });

  it("keeps the pending domain in the field and names it, not a typed name, once it is live", async () => {
    const user = userEvent.setup();
    service.read.mockResolvedValueOnce({ domain: "cafe.com", status: "pending_validation", cnameTarget: "edge.example.net" });
    render(<CustomDomainPanel clientId="p1" liveUrl="https://cafe.nirab.app" onClose={() => {}} />);
    await screen.findByRole("button", { name: "Refresh status" });
    const field = screen.getByRole<HTMLInputElement>("textbox");
    await user.type(field, "{Backspace}{Backspace}{Backspace}shop");
    expect(field.value).toBe("cafe.com");

    service.read.mockResolvedValueOnce({ domain: "cafe.com", status: "active" });
    await user.click(screen.getByRole("button", { name: "Refresh status" }));
    expect(panelState()).toBe("active");
    expect(screen.getByText("Your domain is live 🎉")).toBeTruthy();
    expect(document.querySelector("[data-domain-live]")?.textContent).toBe("https://cafe.com");
  });

  it.each([
    ["another domain's active status", { domain: "other-shop.com", status: "active" }, "pending", null],
    ["its own active status, in capitals", { domain: "CAFE.com", status: "active" }, "active", "https://cafe.com"],
    ["an active status that names no domain", { status: "active" }, "active", "https://cafe.com"],
    ["another domain's failure", { domain: "other-shop.com", status: "validation_timed_out" }, "pending", null],
  ])("applies a status read to the pending domain only: %s", async (_case, reply, state, live) => {
    const user = userEvent.setup();
    service.read.mockResolvedValueOnce({ domain: "cafe.com", status: "pending_validation", cnameTarget: "edge.example.net" });
    render(<CustomDomainPanel clientId="p1" liveUrl="https://cafe.nirab.app" onClose={() => {}} />);
    await screen.findByRole("button", { name: "Refresh status" });
    service.read.mockResolvedValueOnce(reply);
    await user.click(screen.getByRole("button", { name: "Refresh status" }));
    expect(panelState()).toBe(state);
    expect(document.querySelector("[data-domain-live]")?.textContent ?? null).toBe(live);
  });

  it("shows a connected domain as live when its own status read says so", async () => {
    const user = userEvent.setup();
    service.read.mockResolvedValueOnce({ domain: "cafe.com", status: "pending_validation", cnameTarget: "edge.example.net" });
    render(<CustomDomainPanel clientId="p1" liveUrl="https://cafe.nirab.app" onClose={() => {}} />);
    await screen.findByRole("button", { name: "Refresh status" });
    service.read.mockResolvedValueOnce({ domain: "cafe.com", status: "active" });
    await user.click(screen.getByRole("button", { name: "Refresh status" }));
    expect(panelState()).toBe("active");
  });
});
