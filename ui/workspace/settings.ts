// The workspace's settings: the domain published products live under, and the two outside pages
// the setup views send the founder to. The shell hands them to the page; unit tests without a
// shell get the compiled-in defaults.

import defaults from "../../settings/defaults.json";
import { buildSetting } from "../shell/bridge";

type WorkspaceSetting = "publishDomain" | "agentDocsUrl" | "nodeDownloadUrl";

function setting(key: WorkspaceSetting): string {
  const value = buildSetting<unknown>(key);
  return typeof value === "string" && value !== "" ? value : defaults[key];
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
