import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { i18n } from "../../i18n";
import { AuditEntry } from "./AuditEntry";
import { emptyAuditResult, type AuditResult } from "./auditResult";
import { AuditScreen } from "./AuditScreen";
import { useAuditStore, type AuditState } from "./auditStore";

const result: AuditResult = {
  ...emptyAuditResult(),
  summary: "A bakery shop.",
  stack: ["React", "Vite"],
  present: ["Order form"],
  risks: ["Token: [redacted]"],
  maturity: "production",
  gates: [
    { gate: "spec", status: "present", note: "Spec file" },
    { gate: "architecture", status: "partial", note: "" },
    { gate: "tests", status: "missing", note: "" },
    { gate: "review", status: "missing", note: "" },
    { gate: "observability", status: "missing", note: "" },
  ],
};

const done = (over: Partial<AuditState> = {}) =>
  useAuditStore.setState({
    status: "done",
    url: " acme/shop ",
    projectDir: "/h/NirabProjects/acme-shop-ab12",
    reportPath: "/h/NirabProjects/acme-shop-ab12/NIRAB-AUDIT.md",
    result,
    arch: "x",
    review: { verdict: "clean", severity: "none", summary: "Looks sound." },
    costUsd: 0.0437,
    ...over,
  });

beforeEach(async () => {
  await i18n.changeLanguage("en");
  useAuditStore.getState().reset();
});

describe("the audit screen", () => {
  it("shows the reference, maturity, stack, gates, non-empty lists, review and cost of a finished audit", () => {
    done();
    const { container } = render(<AuditScreen />);
    expect(screen.getByText("Audit complete")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("acme/shop");
    expect(container.querySelector("[data-maturity]")?.textContent).toBe("Production");
    expect(container.querySelector("[data-maturity]")?.className).toContain("text-positive");
    expect(container.querySelector("[data-audit-stack]")?.textContent).toBe("React · Vite");
    const rows = [...container.querySelectorAll("[data-gate]")].map((row) => [
      within(row as HTMLElement).getByRole("img").getAttribute("aria-label"),
      within(row as HTMLElement).getByRole("img").textContent,
      row.textContent,
    ]);
    expect(rows).toEqual([
      ["Present", "✓", "✓SpecSpec file"],
      ["Partial", "~", "~Architecture—"],
      ["Missing", "✗", "✗Tests—"],
      ["Missing", "✗", "✗Review—"],
      ["Missing", "✗", "✗Observability—"],
    ]);
    expect([...container.querySelectorAll("[data-audit-list]")].map((list) => list.getAttribute("data-audit-list"))).toEqual(["present", "risks"]);
    expect(container.querySelector("[data-audit-review]")?.textContent).toBe("Review: Looks sound.");
    expect(container.querySelector("[data-audit-cost]")?.textContent).toBe("Cost: $0.0437");
    expect(screen.getByRole("button", { name: "Open report" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open folder" })).toBeTruthy();
  });

  it.each([
    ["an unknown review and no cost", { review: { verdict: "unknown", summary: "" }, costUsd: 0 }, false, false],
    ["a review with issues and a cost above 0.1", { review: { verdict: "issues", summary: "Bad" }, costUsd: 1.5 }, true, true],
  ] as const)("with %s", (_name, over, reviewShown, costShown) => {
    done(over as Partial<AuditState>);
    const { container } = render(<AuditScreen />);
    expect(!!container.querySelector("[data-audit-review]")).toBe(reviewShown);
    expect(container.querySelector("[data-audit-cost]")?.textContent ?? null).toBe(costShown ? "Cost: $1.50" : null);
  });

  it("names the failure in the founder's words, and New audit goes back to idle", async () => {
    useAuditStore.setState({ status: "error", url: "a/../b", error: "invalid-url" });
    render(<AuditScreen />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Audit failed");
    expect(screen.getByRole("alert").textContent).toBe("That isn't a valid project link (git URL). Please check it.");
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "New audit" }));
    expect(useAuditStore.getState()).toMatchObject({ status: "idle", url: "", error: null });
  });

  it("shows the work under way with the reference", async () => {
    await i18n.changeLanguage("tr");
    useAuditStore.setState({ status: "cloning", url: "acme/shop" });
    const { container } = render(<AuditScreen />);
    expect(screen.getByRole("status").textContent).toBe("Repo indiriliyor…");
    expect(container.querySelector("[data-audit-ref]")?.textContent).toBe("acme/shop");
  });

  it.each(["cloning", "auditing"] as const)("offers the way off while %s, back home with the reference kept", async (status) => {
    useAuditStore.setState({ status, url: "acme/shop", projectDir: status === "auditing" ? "/h/NirabProjects/acme-shop-ab12" : null });
    render(<AuditScreen />);
    await userEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(useAuditStore.getState()).toMatchObject({ status: "idle", url: "acme/shop", projectDir: null, error: null });
  });
});

describe("the audit entry", () => {
  it("opens from its line, keeps what is typed and starts only with a reference", async () => {
    render(<AuditEntry lang="en" />);
    await userEvent.click(screen.getByRole("button", { name: "Want to audit an existing repo?" }));
    const field = screen.getByPlaceholderText("owner/repo or https://github.com/owner/repo");
    const start = screen.getByRole("button", { name: "Audit" }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    await userEvent.type(field, "a/../b{Enter}");
    expect(useAuditStore.getState().url).toBe("a/../b");
    await waitFor(() => expect(useAuditStore.getState().status).toBe("error"));
    expect(useAuditStore.getState()).toMatchObject({ status: "error", error: "invalid-url", url: "a/../b" });
  });
});
