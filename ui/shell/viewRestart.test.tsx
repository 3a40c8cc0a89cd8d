import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { i18n } from "../i18n";
import { takeViewRestartedFlag } from "./viewRestart";
import { ViewRestartNotice } from "./ViewRestartNotice";

describe("the flag of a page loaded again after its web process died", () => {
  it.each([
    ["nirab-app://localhost/index.html?view-restarted", true, "nirab-app://localhost/index.html"],
    ["nirab-app://localhost/index.html?view-restarted=", true, "nirab-app://localhost/index.html"],
    ["nirab-app://localhost/index.html?a=1&view-restarted#part", true, "nirab-app://localhost/index.html?a=1#part"],
    ["nirab-app://localhost/index.html?a=1", false, null],
    ["nirab-app://localhost/index.html?view-restarted-not=1", false, null],
    ["nirab-app://localhost/index.html", false, null],
  ])("%s: %s, the address becomes %s", (href, expected, address) => {
    const history = { state: { kept: true }, replaceState: vi.fn() };
    expect(takeViewRestartedFlag({ href }, history)).toBe(expected);
    if (address === null) expect(history.replaceState).not.toHaveBeenCalled();
    else expect(history.replaceState).toHaveBeenCalledWith({ kept: true }, "", address);
  });
});

describe("the notice that the view was restarted", () => {
  beforeEach(async () => {
    await i18n.changeLanguage("en");
  });

  it("says so until it is dismissed", async () => {
    render(<ViewRestartNotice restarted={() => true} />);
    expect(screen.getByRole("status").textContent).toBe("The view stopped unexpectedly and was restarted. Your work is kept.");
    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("says it in Turkish too", async () => {
    await i18n.changeLanguage("tr");
    render(<ViewRestartNotice restarted={() => true} />);
    expect(screen.getByRole("status").textContent).toBe("Görünüm beklenmedik biçimde kapandı ve yeniden başlatıldı. Çalışmaların duruyor.");
    expect(screen.getByRole("button", { name: "Kapat" })).toBeTruthy();
  });

  it("says nothing after a normal start", () => {
    const { container } = render(<ViewRestartNotice />);
    expect(container.innerHTML).toBe("");
  });
});
