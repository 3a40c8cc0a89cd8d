import { describe, expect, it } from "vitest";
import { buildAgentArgs, isSafeWorkDir, normaliseWorkDir } from "./agentArgs";

describe("the agent's command line", () => {
  it.each([
    [
      { scope: "read-only" as const },
      ["-p", "--output-format", "json", "--max-turns", "12", "--allowedTools", "Read,Glob,Grep,LS", "--disallowedTools", "Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task"],
    ],
    [
      { scope: "research" as const, maxTurns: 4 },
      ["-p", "--output-format", "json", "--max-turns", "4", "--allowedTools", "Read,Glob,Grep,LS,WebSearch,WebFetch", "--disallowedTools", "Write,Edit,MultiEdit,NotebookEdit,Bash,Task"],
    ],
    [
      { scope: "edit" as const, model: "claude-opus-5" },
      ["-p", "--output-format", "json", "--max-turns", "12", "--model", "claude-opus-5", "--allowedTools", "Read,Glob,Grep,LS,Write,Edit", "--disallowedTools", "Bash,NotebookEdit,WebSearch,WebFetch,Task"],
    ],
    [{}, ["-p", "--output-format", "json", "--max-turns", "12", "--allowedTools", "Read,Glob,Grep,LS,Write,Edit,Bash"]],
    [
      { scope: "bogus" as never, format: "stream-json" as const, maxTurns: 40, model: "claude-fable-5" },
      [
        "-p",
        "--output-format",
        "stream-json",
        "--max-turns",
        "40",
        "--verbose",
        "--model",
        "claude-fable-5",
        "--allowedTools",
        "Read,Glob,Grep,LS,Write,Edit,Bash",
      ],
    ],
    [
      { scope: "read-only" as const, format: "stream-json" as const },
      ["-p", "--output-format", "stream-json", "--max-turns", "12", "--verbose", "--allowedTools", "Read,Glob,Grep,LS", "--disallowedTools", "Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task"],
    ],
    [
      { scope: "read-only" as const, maxTurns: 16, model: "claude-fable-5" },
      ["-p", "--output-format", "json", "--max-turns", "16", "--model", "claude-fable-5", "--allowedTools", "Read,Glob,Grep,LS", "--disallowedTools", "Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task"],
    ],
    [
      { scope: "full" as const },
      ["-p", "--output-format", "json", "--max-turns", "12", "--allowedTools", "Read,Glob,Grep,LS,Write,Edit,Bash"],
    ],
    [
      { scope: "none" as const, maxTurns: 1 },
      [
        "-p",
        "--output-format",
        "json",
        "--max-turns",
        "1",
        "--allowedTools",
        "",
        "--disallowedTools",
        "Read,Glob,Grep,LS,Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task,TodoWrite",
      ],
    ],
  ])("%o gives its arguments in order, the folder's own agent settings and tool servers refused last", (options, expected) => {
    expect(buildAgentArgs({ cwd: "/home/u/NirabProjects/a", ...options })).toEqual({
      program: "claude",
      args: [...expected, "--setting-sources", "user", "--strict-mcp-config"],
    });
  });
});

describe("the early path guard", () => {
  it.each([
    ["/home/u/NirabProjects/app", true],
    ["/home/u/NirabProjects", true],
    ["/home/u/NirabProjects/", true],
    ["/home/u//NirabProjects/./app/", true],
    ["C:\\Users\\a\\NirabProjects\\p", true],
    ["\\\\?\\C:\\Users\\a\\NirabProjects\\p", true],
    ["\\\\?\\UNC\\server\\share\\NirabProjects\\p", true],
    ["/home/u/NirabProjects/../../etc", false],
    ["/home/u/NirabProjects/app/../..", false],
    ["/etc/NirabProjects/app", false],
    ["/var/x/NirabProjects/a", false],
    ["/usr/NirabProjects", false],
    ["/", false],
    ["", false],
    ["///", false],
    ["/home/u/NirabProjects2/app", false],
    ["/home/u/MyNirabProjects/app", false],
    ["/home/u/app", false],
    ["/etcetera/NirabProjects/app", true],
  ])("%s → %s", (folder, safe) => {
    expect(isSafeWorkDir(folder)).toBe(safe);
  });

  it.each([
    ["/home/u/NirabProjects/../../etc", "/home/etc"],
    ["C:\\Users\\a\\NirabProjects\\p", "C:/Users/a/NirabProjects/p"],
    ["/..", "/"],
    ["a/../..", "/"],
  ])("normalises %s to %s", (folder, normal) => {
    expect(normaliseWorkDir(folder)).toBe(normal);
  });
});
