import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { i18n } from "../i18n";
import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { isPolicyAccepted, policyStorageKey, policyVersion, usePolicyStore } from "./policy";
import { PolicyGate } from "./PolicyGate";

let bridge: FakeBridge;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  bridge = installFakeBridge({ config: { usagePolicyUrl: "https://vendor.example/aup" } }).handle("shell.open", null);
  usePolicyStore.setState({ acceptedVersion: null });
});

describe("the usage-policy gate", () => {
  it("lists the three points, opens the full policy and records the current version at once", async () => {
    const user = userEvent.setup();
    render(<PolicyGate />);
    expect(screen.getByRole("heading").textContent).toBe("Before we start");
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "No illegal, harmful, or abusive products.",
      "High-risk areas (health, legal, finance) require expert review and clearly disclosing that AI was used.",
      "You're responsible for how the product you build is used.",
    ]);
    await user.click(screen.getByText("Read the full policy (Anthropic AUP)"));
    expect(bridge.callsOf("shell.open").map((call) => call.args)).toEqual([{ url: "https://vendor.example/aup" }]);

    await user.click(screen.getByText("I accept — let's start"));
    expect(JSON.parse(localStorage.getItem(policyStorageKey)!)).toEqual({ state: { acceptedVersion: policyVersion }, version: 1 });
  });

  describe("without a list of points in the dictionary", () => {
    const original = i18n.getResource("en", "translation", "aup.points");
    afterEach(() => {
      i18n.addResource("en", "translation", "aup.points", original);
    });

    it("shows the rest without a list", () => {
      i18n.addResource("en", "translation", "aup.points", "not a list");
      render(<PolicyGate />);
      expect(screen.queryByRole("list")).toBeNull();
      expect(screen.getByText("I accept — let's start")).toBeTruthy();
      expect(screen.getByText("Read the full policy (Anthropic AUP)")).toBeTruthy();
    });
  });

  it.each([
    [policyVersion, true],
    ["2025-11-01", false],
    ["2026-06-04 ", false],
    [null, false],
  ])("counts a stored acceptance of %s as accepted: %s", (version, accepted) => {
    expect(isPolicyAccepted(version)).toBe(accepted);
  });
});

describe("the stored acceptance as it loads", () => {
  it.each<[string, unknown, string | null]>([
    ["the current version", { state: { acceptedVersion: policyVersion }, version: 1 }, policyVersion],
    ["an older version", { state: { acceptedVersion: "2020-01-01" }, version: 1 }, "2020-01-01"],
    ["a version that is a number", { state: { acceptedVersion: 20260604 }, version: 1 }, null],
    ["a null state", { state: null, version: 1 }, null],
    ["an accept action overwritten", { state: { accept: null, acceptedVersion: true }, version: 1 }, null],
  ])("%s", async (_case, stored, accepted) => {
    localStorage.setItem(policyStorageKey, JSON.stringify(stored));
    await usePolicyStore.persist.rehydrate();
    expect(usePolicyStore.getState().acceptedVersion).toBe(accepted);
    usePolicyStore.getState().accept();
    expect(usePolicyStore.getState().acceptedVersion).toBe(policyVersion);
  });
});
