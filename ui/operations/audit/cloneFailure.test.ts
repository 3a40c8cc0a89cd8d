import { describe, expect, it } from "vitest";

import { cloneFailureCode } from "./auditRuns";

describe("a failed clone is blamed on what git said", () => {
  it.each([
    ["no name resolution", "Cloning into '/h/NirabProjects/acme-shop-x1'...\nfatal: unable to access 'https://github.com/acme/shop.git/': Could not resolve host: github.com", "clone-network"],
    ["a refused connection", "fatal: unable to access 'https://127.0.0.1:9/acme/shop/': Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", "clone-network"],
    ["a timed-out connection", "fatal: unable to access 'https://github.com/acme/shop.git/': Failed to connect to github.com port 443 after 130000 ms: Connection timed out", "clone-network"],
    ["a certificate the system does not trust", "fatal: unable to access 'https://git.example/acme/shop/': SSL certificate problem: unable to get local issuer certificate", "clone-network"],
    ["a repository that is not there", "remote: Repository not found.\nfatal: repository 'https://github.com/acme/offline-tools.git/' not found", "clone-failed"],
    ["a private repository", "fatal: could not read Username for 'https://github.com': terminal prompts disabled", "clone-failed"],
    ["an address the host refuses", "fatal: unable to access 'https://github.com/acme/offline/': The requested URL returned error: 403", "clone-failed"],
    ["no output at all", "", "clone-failed"],
  ])("%s", (_case, output, code) => {
    expect(cloneFailureCode(output)).toBe(code);
  });
});
