// The agent's command line and the early path guard, both pure functions of their input.

import type { AgentRelay } from "../account/authStore";
import type { Sandbox } from "./process";
import { defaultMaxTurns, type AgentRunOptions } from "./runTypes";

export const agentProgram = "claude";

const readTools = "Read,Glob,Grep,LS";
const everyTool = "Read,Glob,Grep,LS,Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task,TodoWrite";
// The allowed list only adds permissions: the founder's own agent settings may allow more, and a
// read-only run (an audit of somebody else's repository, a review, a document) must still never
// write, run a command, reach the web or hand the work to a sub-agent with other tools.
const beyondReading = "Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task";
// The same for the other narrow scopes: a research run reads and searches the web but never
// writes or runs anything; an edit run (an unattended heal, whose request carries text that the
// product's visitors wrote) writes files but never runs a command, reaches the web or starts a
// sub-agent.
const beyondResearch = "Write,Edit,MultiEdit,NotebookEdit,Bash,Task";
const beyondEditing = "Bash,NotebookEdit,WebSearch,WebFetch,Task";
const refusedTools: Partial<Record<string, string>> = {
  none: everyTool,
  "read-only": beyondReading,
  research: beyondResearch,
  edit: beyondEditing,
};

const folderSettingsRefused = ["--setting-sources", "user", "--strict-mcp-config"];

export function toolsForScope(scope: string | undefined): string {
  switch (scope) {
    case "none":
      return "";
    case "read-only":
      return readTools;
    case "research":
      return `${readTools},WebSearch,WebFetch`;
    case "edit":
      return `${readTools},Write,Edit`;
    default:
      return `${readTools},Write,Edit,Bash`;
  }
}

export function buildAgentArgs(options: Omit<AgentRunOptions, "cwd"> & { cwd?: string }): {
  program: string;
  args: string[];
} {
  const format = options.format ?? "json";
  const args = ["-p", "--output-format", format, "--max-turns", String(options.maxTurns ?? defaultMaxTurns)];
  if (format === "stream-json") args.push("--verbose");
  if (options.model) args.push("--model", options.model);
  args.push("--allowedTools", toolsForScope(options.scope ?? "full"));
  // Reading tools need no permission, so leaving them out of the allowed list is not enough.
  const refused = refusedTools[options.scope ?? "full"];
  if (refused) args.push("--disallowedTools", refused);
  // The product folder is written by agents and by the product's own code, so its agent settings
  // (hooks, permissions) and tool servers are outside input: the application never writes them,
  // and only an agent led astray would. The agent loads the user's settings alone and starts no
  // tool server it was not handed here.
  args.push(...folderSettingsRefused);
  return { program: agentProgram, args };
}

// The sandbox the agent runs in: what the run narrows, and how its AI requests leave it. With a key
// the application keeps (`relay`), they go to the application's relay, and an unattended run's
// agent then needs no network at all; with the agent's own login (`relay` none) the agent sees its
// credentials file and reaches its vendor itself.
export function agentSandbox(narrowed: Sandbox | undefined, relay: AgentRelay | undefined): Sandbox {
  if (!relay) return { ...narrowed, agentLogin: true };
  return { ...narrowed, ...(narrowed?.unattended ? { network: false } : {}), aiRelay: relay };
}

const systemFolders = ["/", "/etc", "/usr", "/var", "/bin", "/sbin", "/boot", "/System", "/Windows"];

// Normalises the text (Windows forms included) without touching the file system. The native
// guard checks the real, canonical folder again when the agent starts; this one refuses early.
export function normaliseWorkDir(folder: string): string | null {
  let text = folder.replace(/^\\\\\?\\(?:unc\\)?/i, "");
  text = text.replace(/\\/g, "/").replace(/\/{2,}/g, "/").replace(/\/+$/, "");
  if (text === "") return null;
  let drive = "";
  if (/^[A-Za-z]:/.test(text)) {
    drive = text.slice(0, 2);
    text = text.slice(2);
  }
  const absolute = text.startsWith("/");
  const kept: string[] = [];
  for (const segment of text.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") kept.pop();
    else kept.push(segment);
  }
  const rebuilt = drive + (drive !== "" || absolute ? "/" : "") + kept.join("/");
  return rebuilt === "" ? "/" : rebuilt;
}

export function isSafeWorkDir(folder: string): boolean {
  const path = typeof folder === "string" ? normaliseWorkDir(folder) : null;
  if (path === null) return false;
  for (const system of systemFolders) {
    if (path === system) return false;
    if (system !== "/" && path.startsWith(system + "/")) return false;
  }
  return /(^|\/)NirabProjects(\/|$)/.test(path);
}
