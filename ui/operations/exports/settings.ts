// The code host's addresses (its API, where the export pushes, where an audit clones public
// repositories from) and the export commit's author address. The shell hands them to the
// page (a test build points them at its stand-ins); unit tests without a shell get the
// compiled-in defaults.

import defaults from "../../../settings/defaults.json";
import { buildSetting } from "../../shell/bridge";

type ExportSetting = "githubApiBase" | "githubPushBase" | "githubCloneBase" | "githubNewTokenUrl" | "githubCommitEmail";

function setting(key: ExportSetting): string {
  const value = buildSetting<unknown>(key);
  return (typeof value === "string" && value !== "" ? value : defaults[key]).replace(/\/+$/, "");
}

export const githubApiBase = () => setting("githubApiBase");
export const githubPushBase = () => setting("githubPushBase");
export const githubCloneBase = () => setting("githubCloneBase");
export const githubNewTokenUrl = () => setting("githubNewTokenUrl");
export const githubCommitEmail = () => setting("githubCommitEmail");
