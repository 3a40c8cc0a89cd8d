import { describe, expect, it } from "vitest";

import { adminLinkRequest, openAdminPanel, type AdminLinkDeps } from "./adminLink";

describe("which address the admin link signs in to", () => {
  it.each([
    ["a preview on its own port", "http://localhost:4321/", null, { target: "preview", port: 4321 }],
    ["a preview address without a port", "http://localhost/", null, { target: "preview", port: 5173 }],
    ["a preview that does not parse", "localhost", null, { target: "preview", port: 5173 }],
    ["a running preview and a live address", "http://127.0.0.1:5174", "https://cafe.nirab.app", { target: "preview", port: 5174 }],
    ["a live address alone", null, "https://cafe.nirab.app", { target: "live" }],
    ["neither", null, null, null],
  ])("%s", (_, preview, live, expected) => {
    expect(adminLinkRequest(preview, live)).toEqual(expected);
  });
});

function recorder(link: Promise<string> = Promise.resolve("https://cafe.nirab.app/admin?otp=1")) {
  const log: string[] = [];
  const deps: AdminLinkDeps = {
    createAdminLink: (id, target, port) => {
      log.push(`link ${id} ${target}${port === undefined ? "" : ` ${port}`}`);
      return link;
    },
    openUrl: async (url) => void log.push(`open ${url}`),
    setOpening: (opening) => void log.push(`opening ${opening}`),
    setError: (error) => void log.push(`error ${error}`),
    needRunText: "First run your product",
    failedText: "Couldn't prepare the admin login",
  };
  return { log, deps };
}

describe("opening the admin panel", () => {
  it("asks for the preview's port and opens the link it gets", async () => {
    const { log, deps } = recorder();
    await openAdminPanel("p1", { previewUrl: "http://localhost:5173", liveUrl: "https://cafe.nirab.app" }, "en", deps);
    expect(log).toEqual(["opening true", "error null", "link p1 preview 5173", "open https://cafe.nirab.app/admin?otp=1", "opening false"]);
  });

  it("tells a product never previewed or published to run first, without a service call", async () => {
    const { log, deps } = recorder();
    await openAdminPanel("p1", { previewUrl: null, liveUrl: null }, "en", deps);
    expect(log).toEqual(["opening true", "error null", "error First run your product", "opening false"]);
  });

  it("does nothing without a product", async () => {
    const { log, deps } = recorder();
    await openAdminPanel(null, { previewUrl: "http://localhost:5173", liveUrl: null }, "en", deps);
    expect(log).toEqual([]);
  });

  it.each([
    ["a service code", "not-deployed", "You need to publish your product first. Take it live with \"Publish\", then try again."],
    ["a text without a better sentence", "", "Couldn't prepare the admin login"],
  ])("shows %s in the founder's words", async (_, message, shown) => {
    const { log, deps } = recorder(Promise.reject(new Error(message)));
    await openAdminPanel("p1", { previewUrl: null, liveUrl: "https://cafe.nirab.app" }, "en", deps);
    expect(log).toEqual(["opening true", "error null", "link p1 live", `error ${shown}`, "opening false"]);
  });
});
