import { describe, expect, it } from "vitest";

import { hardenedGitConfig, isAllowedRepoSetting, remoteScheme } from "./gitSafety";

describe("the settings a repository may hold", () => {
  it.each<[string, boolean]>([
    ["core.repositoryformatversion", true],
    ["core.bare", true],
    ["user.email", true],
    ["remote.origin.url", true],
    ["remote.my.fork.fetch", true],
    ["remote.origin.tagopt", true],
    ["branch.main.merge", true],
    ["branch.feature/x.remote", true],
    ["remote.url", false],
    ["remote.origin.pushurl", false],
    ["branch.main.rebase", false],
    ["user.signingkey", false],
    ["user.x.name", false],
    ["core.fsmonitor", false],
    ["core", false],
    ["", false],
  ])("%s: %s", (name, allowed) => {
    expect(isAllowedRepoSetting(name)).toBe(allowed);
  });
});

describe("the settings every git call carries", () => {
  const settingsOf = (line: string[]) => line.filter((_, at) => line[at - 1] === "-c");

  it("turns off every program git could start on a repository's word, and every transport", () => {
    const line = hardenedGitConfig();
    expect(line[0]).toBe("--no-pager");
    expect(settingsOf(line)).toEqual([
      "core.hooksPath=/dev/null",
      "core.fsmonitor=false",
      "core.pager=cat",
      "core.editor=:",
      "sequence.editor=:",
      "core.askPass=",
      "credential.helper=",
      "core.sshCommand=/dev/null",
      "diff.external=/dev/null",
      "log.showSignature=false",
      "gpg.program=/dev/null",
      "gpg.openpgp.program=/dev/null",
      "gpg.ssh.program=/dev/null",
      "gpg.x509.program=/dev/null",
      "gpg.ssh.defaultKeyCommand=/dev/null",
      "commit.gpgSign=false",
      "tag.gpgSign=false",
      "push.gpgSign=false",
      "gc.auto=0",
      "maintenance.auto=false",
      "submodule.recurse=false",
      "protocol.allow=never",
    ]);
    expect(line.length).toBe(1 + 2 * 22);
  });

  it.each<[string, string | null]>([
    ["https://github.com/ayse/shop.git", "protocol.https.allow=always"],
    ["HTTPS://github.com/ayse/shop.git", "protocol.https.allow=always"],
    ["http://127.0.0.1:9000/git/ayse/shop.git", "protocol.http.allow=always"],
    ["ssh://git@github.com/ayse/shop.git", null],
    ["git@github.com:ayse/shop.git", null],
    ["file:///home/ayse/shop.git", null],
    ["ext::sh -c touch% /tmp/x", null],
    ["/home/ayse/shop", null],
  ])("lets the call that reaches %s use %s and no other transport", (address, allowed) => {
    const settings = settingsOf(hardenedGitConfig(address));
    expect(settings.filter((setting) => setting.startsWith("protocol."))).toEqual(allowed ? ["protocol.allow=never", allowed] : ["protocol.allow=never"]);
    expect(remoteScheme(address)).toBe(allowed ? allowed.split(".")[1] : null);
  });
});
