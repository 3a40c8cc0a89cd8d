import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../../shell/testing/fakeBridge";
import { cloneFolderName, isRepoRef, repoCloneUrl, repoFolderName } from "./repoRef";

describe("which repository references an audit takes", () => {
  it.each([
    ["owner/name", "acme/shop", true],
    ["owner/name with dots, dashes and underscores", "my-org.io/shop_v2.git", true],
    ["surrounding blanks are trimmed", "  acme/shop \n", true],
    ["an https address", "https://github.com/acme/shop", true],
    ["an https address with a port and .git", "https://git.example.com:8443/team/shop.git", true],
    ["300 characters", `a/${"b".repeat(298)}`, true],
    ["301 characters", `a/${"b".repeat(299)}`, false],
    ["empty", "", false],
    ["blank", "   ", false],
    ["a parent step in owner/name", "a/../b", false],
    ["two dots inside a name", "acme/shop..git", false],
    ["a parent step in an address", "https://github.com/acme/../etc", false],
    ["three parts", "a/b/c", false],
    ["one name", "shop", false],
    ["plain http", "http://github.com/acme/shop", false],
    ["ssh form", "git@github.com:acme/shop.git", false],
    ["ssh address", "ssh://git@github.com/acme/shop", false],
    ["file address", "file:///etc/passwd", false],
    ["an option", "--upload-pack=touch /tmp/x", false],
    ["credentials in the host", "https://user:pw@github.com/acme/shop", false],
    ["an underscore host", "https://git_hub.com/acme/shop", false],
    ["a query", "https://github.com/acme/shop?x=1", false],
    ["a blank inside", "acme/my shop", false],
    ["a line break inside", "acme/shop\nhttps://x.example/y", false],
  ])("%s", (_name, text, expected) => {
    expect(isRepoRef(text)).toBe(expected);
  });
});

describe("where a repository is cloned from and into", () => {
  it.each([
    ["acme/shop", "https://github.com/acme/shop.git"],
    [" acme/shop.git ", "https://github.com/acme/shop.git"],
    ["https://git.example.com/team/shop", "https://git.example.com/team/shop"],
  ])("%s clones from %s", (reference, address) => {
    expect(repoCloneUrl(reference)).toBe(address);
  });

  it("takes the code host's address from the settings", () => {
    installFakeBridge({ config: { githubCloneBase: "http://127.0.0.1:4321/git/" } });
    expect(repoCloneUrl("acme/shop")).toBe("http://127.0.0.1:4321/git/acme/shop.git");
  });

  it.each([
    ["https://github.com/acme/shop.git", "acme-shop"],
    ["https://github.com/acme/shop/", "acme-shop"],
    ["https://github.com/acme/shop.git/", "acme-shop"],
    ["https://github.com/Acme_Labs/Shop.Web", "acme-labs-shop-web"],
    ["https://github.com", "repo-github-com"],
    ["https://git.example.com:8443/team/sub/shop", "sub-shop"],
    [`https://github.com/${"o".repeat(40)}/${"r".repeat(40)}`, `${"o".repeat(40)}-rrrrrrr`],
  ])("%s goes into %s", (address, name) => {
    expect(repoFolderName(address)).toBe(name);
  });

  it("adds the last four base-36 digits of the time to the folder", () => {
    const now = 1_765_000_000_000;
    expect(now.toString(36)).toBe("mitvfg1s");
    expect(cloneFolderName("https://github.com/acme/shop.git", now)).toBe("acme-shop-fg1s");
  });
});
