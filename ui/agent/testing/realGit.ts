// git as a test runs it itself, to set up a repository or look into one: the real git, with the
// founder's own git settings kept out of it and a name and address for its commits.

import { execFileSync } from "node:child_process";

export const gitEnv = { GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" };

export function git(folder: string, ...args: string[]): string {
  return execFileSync("git", ["-c", "user.name=A", "-c", "user.email=a@b.c", ...args], {
    cwd: folder,
    encoding: "utf8",
    timeout: 30_000,
    env: { ...process.env, ...gitEnv },
  });
}
