import { act, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { i18n } from "../../i18n";
import { checkupConcern, checkupInitialState, readCheckupResult, shownFindings, type CheckupState } from "./checkup";
import { CheckupView } from "./CheckupView";
import { useCheckup, type CheckupService } from "./useCheckup";

beforeEach(async () => {
  await i18n.changeLanguage("en");
});

// A service whose answers the test hands out one by one, for any product.
function scriptedService() {
  const pending: { kind: "check" | "fix"; id: string; answer(reply: unknown): void }[] = [];
  const call = (kind: "check" | "fix") => (id: string) =>
    new Promise<unknown>((resolve) => {
      pending.push({ kind, id, answer: resolve });
    });
  const service: CheckupService = { fetchCheckup: call("check"), repairCheckup: call("fix") };
  return {
    service,
    pending,
    async answer(reply: unknown) {
      const next = pending.shift();
      if (!next) throw new Error("no request waiting");
      await act(async () => next.answer(reply));
      return next;
    },
  };
}

const warnReply = {
  verdict: "warn",
  fixable: true,
  checkedAt: "2026-03-05T09:07:00Z",
  findings: [
    { code: "published", level: "ok" },
    { code: "email_quota", level: "warn" },
  ],
};

describe("reading the service's verdict", { timeout: 30_000 }, () => {
  it.each([
    ["not an object", "ok", null],
    ["a list", [], null],
    ["an unknown verdict", { verdict: "great", findings: [] }, { verdict: "unknown", fixable: false, repairFailed: false, checkedAt: null, findings: [] }],
    [
      "findings of unknown levels and shapes",
      { verdict: "ok", fixable: "yes", findings: [{ code: "published", level: "ok" }, { code: "email_setup", level: "bad" }, "x", { level: "warn" }] },
      { verdict: "ok", fixable: false, repairFailed: false, checkedAt: null, findings: [{ code: "published", level: "ok" }] },
    ],
  ])("%s", (_, reply, expected) => {
    expect(readCheckupResult(reply)).toEqual(expected);
  });

  it("skips a finding whose code has no text and keeps the others in order", () => {
    const result = readCheckupResult({
      verdict: "warn",
      findings: [
        { code: "stranded_users", level: "warn" },
        { code: "dns_magic", level: "warn" },
        { code: "published", level: "ok" },
      ],
    });
    expect(shownFindings(result).map((finding) => finding.code)).toEqual(["stranded_users", "published"]);
  });

  it.each<[string, Partial<CheckupState>, boolean]>([
    ["nothing checked yet", {}, false],
    ["all fine", { result: readCheckupResult({ verdict: "ok", findings: [{ code: "published", level: "ok" }] }) }, false],
    ["a warning", { result: readCheckupResult(warnReply) }, true],
    ["an unchecked aspect", { result: readCheckupResult({ verdict: "unknown", findings: [{ code: "backend_ready", level: "unknown" }] }) }, true],
    ["a warning of a code without text", { result: readCheckupResult({ verdict: "warn", findings: [{ code: "dns_magic", level: "warn" }] }) }, false],
    ["a failed check", { failed: true }, true],
  ])("attention for %s: %s", (_, patch, expected) => {
    expect(checkupConcern({ ...checkupInitialState, ...patch })).toBe(expected);
  });
});

describe("the checkup hook", { timeout: 30_000 }, () => {
  it("checks once by itself per product and again only after another product was in hand", async () => {
    const fake = scriptedService();
    const hook = renderHook(({ id, auto }) => useCheckup(id, auto, fake.service), { initialProps: { id: "p1" as string | null, auto: true } });
    expect(fake.pending.map((p) => `${p.kind}:${p.id}`)).toEqual(["check:p1"]);
    expect(hook.result.current.phase).toBe("checking");
    await fake.answer(warnReply);
    hook.rerender({ id: "p1", auto: true });
    expect(fake.pending).toHaveLength(0);
    hook.rerender({ id: "p2", auto: true });
    hook.rerender({ id: "p1", auto: true });
    expect(fake.pending.map((p) => `${p.kind}:${p.id}`)).toEqual(["check:p2", "check:p1"]);
  });

  it("does nothing without a product and does not run by itself without the flag", () => {
    const fake = scriptedService();
    const hook = renderHook(({ id }) => useCheckup(id, false, fake.service), { initialProps: { id: null as string | null } });
    act(() => hook.result.current.check());
    expect(fake.pending).toHaveLength(0);
    hook.rerender({ id: "p1" });
    expect(fake.pending).toHaveLength(0);
  });

  it("keeps the last result under a failed re-check", async () => {
    const fake = scriptedService();
    const hook = renderHook(() => useCheckup("p1", true, fake.service));
    await fake.answer(warnReply);
    act(() => hook.result.current.check());
    await fake.answer(null);
    expect(hook.result.current).toMatchObject({ phase: "idle", failed: true, repaired: false });
    expect(hook.result.current.result?.verdict).toBe("warn");
  });

  it("does not call a repair that did not finish fixed", async () => {
    const fake = scriptedService();
    const hook = renderHook(() => useCheckup("p1", true, fake.service));
    await fake.answer(warnReply);
    act(() => hook.result.current.fix());
    expect(hook.result.current.phase).toBe("fixing");
    await fake.answer({ ...warnReply, repairFailed: true });
    expect(hook.result.current).toMatchObject({ repaired: false, failed: false });
    expect(hook.result.current.result?.repairFailed).toBe(true);
    act(() => hook.result.current.fix());
    await fake.answer({ verdict: "ok", findings: [{ code: "email_quota", level: "ok" }] });
    expect(hook.result.current.repaired).toBe(true);
  });

  it("drops a reply that arrives after a switch to another product", async () => {
    const fake = scriptedService();
    const hook = renderHook(({ id }) => useCheckup(id, false, fake.service), { initialProps: { id: "p1" } });
    act(() => hook.result.current.check());
    hook.rerender({ id: "p2" });
    expect(hook.result.current).toMatchObject({ phase: "idle", result: null, failed: false });
    const answered = await fake.answer(warnReply);
    expect(answered.id).toBe("p1");
    expect(hook.result.current).toMatchObject({ phase: "idle", result: null, failed: false });
  });
});

describe("the checkup in plain words", { timeout: 30_000 }, () => {
  function View({ service }: { service: CheckupService }) {
    return <CheckupView checkup={useCheckup("p1", true, service)} />;
  }

  it("shows the verdict and the findings with texts, and Fix only when something can be repaired", async () => {
    const fake = scriptedService();
    render(<View service={fake.service} />);
    expect((screen.getByRole("button", { name: "Checking…" }) as HTMLButtonElement).disabled).toBe(true);
    await fake.answer({ ...warnReply, findings: [...warnReply.findings, { code: "dns_magic", level: "warn" }] });
    expect(screen.getByText("There's something you should look at.")).toBeTruthy();
    expect(screen.getByText("Your product is live.")).toBeTruthy();
    expect(screen.getByText("Your hourly email quota is very low — after a few signups the confirmation email is never sent at all.")).toBeTruthy();
    expect(document.querySelectorAll("[data-finding]")).toHaveLength(2);
    expect(document.querySelector('[data-level="warn"] span')?.textContent).toBe("⚠");
    expect(screen.getByText(/^Last checked: /)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Fix it" })).toBeTruthy();
  });

  it("says a failed repair, not Fixed, and notes the unchecked aspects", async () => {
    const user = userEvent.setup({ delay: null });
    const fake = scriptedService();
    render(<View service={fake.service} />);
    await fake.answer(warnReply);
    await user.click(screen.getByRole("button", { name: "Fix it" }));
    expect(screen.getByRole("button", { name: "Fixing…" })).toBeTruthy();
    await fake.answer({ verdict: "unknown", fixable: true, repairFailed: true, findings: [{ code: "email_quota", level: "unknown" }] });
    expect(screen.getByText("I couldn't finish the fix. Try again; if it persists, write to Support.")).toBeTruthy();
    expect(screen.queryByText("Fixed — the status below is current.")).toBeNull();
    expect(screen.getByText("I won't call something fine when I couldn't check it; try again shortly.")).toBeTruthy();
    expect(document.querySelector('[data-level="unknown"] span')?.textContent).toBe("–");
  });

  // The check's time of day as the sync indicator beside it writes it (two-digit 24-hour clock in
  // both languages), and the product's error count as the language writes numbers.
  it.each([
    { lang: "en", hour: 17, minute: 51, checked: "Last checked: 17:51", errors: "The checks passed, but your live product has logged errors in the last 7 days (1,284) — see Product health below." },
    { lang: "en", hour: 9, minute: 5, checked: "Last checked: 09:05", errors: "The checks passed, but your live product has logged errors in the last 7 days (1,284) — see Product health below." },
    { lang: "tr", hour: 17, minute: 51, checked: "Son kontrol: 17:51", errors: "Kontroller geçti, ama canlı ürününde son 7 günde 1.284 hata kaydedildi. Ayrıntılar aşağıda, Ürün sağlığı bölümünde." },
    { lang: "tr", hour: 0, minute: 7, checked: "Son kontrol: 00:07", errors: "Kontroller geçti, ama canlı ürününde son 7 günde 1.284 hata kaydedildi. Ayrıntılar aşağıda, Ürün sağlığı bölümünde." },
  ])("writes '$checked' and the error count in $lang", async ({ lang, hour, minute, checked, errors }) => {
    await i18n.changeLanguage(lang);
    const fake = scriptedService();
    function WithErrors() {
      return <CheckupView checkup={useCheckup("p1", true, fake.service)} productErrors={1284} />;
    }
    render(<WithErrors />);
    const checkedAt = new Date(2026, 2, 5, hour, minute, 30).toISOString();
    await fake.answer({ verdict: "ok", fixable: false, checkedAt, findings: [{ code: "published", level: "ok" }] });
    expect(document.querySelector("[data-checked-at]")?.textContent).toBe(checked);
    expect(document.querySelector("[data-checkup-verdict]")?.textContent).toBe(errors);
  });

  it("shows the failure above the last result when a re-check gets no answer", async () => {
    const user = userEvent.setup({ delay: null });
    const fake = scriptedService();
    render(<View service={fake.service} />);
    await fake.answer(warnReply);
    await user.click(screen.getByRole("button", { name: "Check my product" }));
    await fake.answer(null);
    expect(screen.getByText("I couldn't run the check. Try again shortly; if it persists, write to Support.")).toBeTruthy();
    expect(screen.getByText("Your product is live.")).toBeTruthy();
  });
});
