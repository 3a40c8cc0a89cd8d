import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../../shell/testing/fakeBridge";
import { argsOf, streamedChild } from "../../agent/testing/streamedChild";
import { useAuthStore } from "../../account/authStore";
import { runAndroidAab, runAndroidApk } from "../../prompts/androidPrompts";
import { androidToolDeps } from "./prereqs";
import { signingDeps, waitingKeyDeps } from "./signing";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: '{"type":"result","subtype":"success","is_error":false,"result":"ok"}' }]));
  useAuthStore.setState({ mode: "byok", anthropicKey: "sk-own-123456" });
});
afterEach(() => uninstallFakeBridge());

// The packaging's builds see Java and the SDK but, like every run, no signing file; the
// application's own steps on the key run where only the signing folder is, without network; the
// signature check of the built bundle sees Java without network.
describe("the runs of the Android packaging", () => {
  const dir = "/home/u/NirabProjects/kafe";
  const input = { projectDir: dir, lang: "en", appId: "dev.nirab.kafe", onLine: () => {}, onPid: () => {} };
  // The agents' AI requests go through the relay, as every agent run's do.
  const agentRun = { android: true, aiRelay: "key" };
  it.each<[string, () => Promise<unknown>, object]>([
    ["the agent of the test package", () => runAndroidApk(input), agentRun],
    ["the agent of the store package", () => runAndroidAab(input), agentRun],
    ["the signature check", () => androidToolDeps.run("jarsigner", ["-verify"], dir), { android: true, network: false }],
    ["keytool", () => signingDeps.keytool(dir, ["-list"]), { signing: true }],
    ["jarsigner signing", () => signingDeps.jarsigner(dir, ["-signedjar"]), { signing: true }],
    ["the private file step", () => signingDeps.writePrivate(dir, "nirab-signing/keystore.json", "{}"), { signing: true }],
    ["the removal step", () => signingDeps.remove(dir, "nirab-signing/unsigned.aab"), { signing: true }],
    // A key that waits for the founder is read where the native side shows it, read-only.
    ["keytool on a waiting key", () => waitingKeyDeps.keytoolWaiting(dir, "nirab-signing-set-aside-2", ["-list"], "pass\n"), { signing: true, signingAside: "nirab-signing-set-aside-2" }],
    ["the read of a waiting key's passwords", () => waitingKeyDeps.readWaiting(dir, "nirab-signing-set-aside-2", "keystore.json"), { signing: true, signingAside: "nirab-signing-set-aside-2" }],
  ])("%s asks for its own sandbox", async (_name, run, sandbox) => {
    await run();
    expect(argsOf(bridge, "exec_streamed").map((args) => args.sandbox)).toEqual([sandbox]);
  });

  it("a Java tool without a working folder (a version check) runs outside, narrowing nothing", async () => {
    await androidToolDeps.run("java", ["-version"]);
    expect(argsOf(bridge, "exec_streamed")[0]).not.toHaveProperty("sandbox");
    expect(argsOf(bridge, "exec_streamed")[0]).not.toHaveProperty("cwd");
  });

  it("the signing folder and the copies are the native side's, by the product's folder", async () => {
    bridge.handle("signing_folder_prepare", () => ({ setAside: ["nirab-signing-set-aside"], waiting: ["nirab-signing-set-aside-2", 7] }));
    bridge.handle("copy_in_product", () => null);
    expect(await signingDeps.prepareFolder(dir)).toEqual({ setAside: ["nirab-signing-set-aside"], waiting: ["nirab-signing-set-aside-2"] });
    await signingDeps.copyInProduct(dir, "android/app.aab", "nirab-signing/unsigned.aab");
    expect(argsOf(bridge, "signing_folder_prepare")).toEqual([{ projectDir: dir }]);
    expect(argsOf(bridge, "copy_in_product")).toEqual([{ projectDir: dir, from: "android/app.aab", to: "nirab-signing/unsigned.aab" }]);
  });

  it("asks the native side for the waiting keys and carries out the founder's choice there", async () => {
    bridge.handle("signing_keys_waiting", () => ["nirab-signing-set-aside", null]);
    bridge.handle("signing_key_use", () => null);
    bridge.handle("signing_key_keep_aside", () => null);
    expect(await waitingKeyDeps.waiting(dir)).toEqual(["nirab-signing-set-aside"]);
    await waitingKeyDeps.use(dir, "nirab-signing-set-aside");
    await waitingKeyDeps.keepAside(dir, "nirab-signing-set-aside-2");
    expect(argsOf(bridge, "signing_keys_waiting")).toEqual([{ projectDir: dir }]);
    expect(argsOf(bridge, "signing_key_use")).toEqual([{ projectDir: dir, name: "nirab-signing-set-aside" }]);
    expect(argsOf(bridge, "signing_key_keep_aside")).toEqual([{ projectDir: dir, name: "nirab-signing-set-aside-2" }]);
  });
});
