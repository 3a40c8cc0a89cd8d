// The workspace's settings: the domain published products live under, the two outside pages
// the setup views send the founder to, and the agent's installer. The shell hands them to the page; unit tests without a
// shell get the compiled-in defaults.

import defaults from "../../settings/defaults.json";
import { buildSetting } from "./bridge";

type WorkspaceSetting = "publishDomain" | "agentDocsUrl" | "nodeDownloadUrl" | "installerUrl" | "installerSha256";

// The value the shell hands over; the compiled-in default only where there is none at all.
function configured(key: WorkspaceSetting): string {
  const value = buildSetting<unknown>(key);
  return typeof value === "string" ? value.trim() : defaults[key];
}

function setting(key: WorkspaceSetting): string {
  return configured(key) || defaults[key];
}

export function publishDomain(): string {
  return setting("publishDomain");
}

export function agentDocsUrl(): string {
  return setting("agentDocsUrl");
}

export function nodeDownloadUrl(): string {
  return setting("nodeDownloadUrl");
}

// The agent installs itself only from an https address whose script has a known digest (the
// native installer refuses anything else); without both, the founder gets the terminal command.
export function hasVerifiedInstaller(): boolean {
  const address = configured("installerUrl");
  const digest = configured("installerSha256");
  return /^https:\/\/\S+$/i.test(address) && /^[0-9a-f]{64}$/i.test(digest);
}

export function installerUrl(): string {
  return setting("installerUrl");
}

// The agent vendor's own one-line install, run by the founder in a terminal.
export function agentInstallCommand(): string {
  const address = installerUrl();
  const plain = /^[A-Za-z0-9._~:/?=&%+-]+$/.test(address);
  return `curl -fsSL ${plain ? address : `'${address.replace(/'/g, "'\\''")}'`} | bash`;
}
