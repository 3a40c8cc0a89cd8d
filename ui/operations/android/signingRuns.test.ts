import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../../shell/testing/fakeBridge";
import { argsOf, streamedChild } from "../../agent/testing/streamedChild";
import { useAuthStore } from "../../account/authStore";
import { runAndroidAab, runAndroidApk } from "../../prompts/androidPrompts";
import { androidToolDeps } from "./prereqs";
import { signingDeps } from "./signing";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: '{"type":"result","subtype":"success","is_error":false,"result":"ok"}' }]));
  useAuthStore.setState({ mode: "byok", anthropicKey: "sk-own-123456" });
});
afterEach(() => uninstallFakeBridge());

// Only the Android packaging's own runs in a product folder see its signing files (the native side
// covers them in every other run), and they see them all: the agent that wires the signing, the
// Java tools and the steps that keep the key's files private.
describe("the runs of the Android packaging", () => {
  const input = { projectDir: "/home/u/NirabProjects/kafe", lang: "en", appId: "dev.nirab.kafe", onLine: () => {}, onPid: () => {} };
  it.each<[string, () => Promise<unknown>]>([
    ["the agent of the test package", () => runAndroidApk(input)],
    ["the agent of the store package", () => runAndroidAab(input)],
    ["a Java tool in the product", () => androidToolDeps.run("keytool", ["-list"], "/home/u/NirabProjects/kafe")],
    ["the private folder step", () => signingDeps.makePrivateFolder("/home/u/NirabProjects/kafe", "nirab-signing")],
    ["the private file step", () => signingDeps.writePrivate("/home/u/NirabProjects/kafe", "nirab-signing/keystore.json", "{}")],
  ])("%s asks for the signing run", async (_name, run) => {
    await run();
    expect(argsOf(bridge, "exec_streamed").map((args) => args.sandbox)).toEqual([{ signing: true }]);
  });

  it("a Java tool without a working folder (a version check) runs outside, narrowing nothing", async () => {
    await androidToolDeps.run("java", ["-version"]);
    expect(argsOf(bridge, "exec_streamed")[0]).not.toHaveProperty("sandbox");
    expect(argsOf(bridge, "exec_streamed")[0]).not.toHaveProperty("cwd");
  });
});
