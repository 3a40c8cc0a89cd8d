// Whether the coding agent is signed in itself on this computer. The native side reads the
// agent's own folder, which the page does not reach, and answers only yes or no; a host without
// the command holds no such login.

import { useEffect, useState } from "react";

import { invoke } from "../shell/bridge";

export async function agentLoginPresent(): Promise<boolean> {
  try {
    return (await invoke<unknown>("agent_login_present")) === true;
  } catch {
    return false;
  }
}

// Whether the agent is signed in itself, asked while `asked` holds (again each time it comes back);
// false until the answer is there.
export function useAgentLoginPresent(asked: boolean): boolean {
  const [present, setPresent] = useState(false);
  useEffect(() => {
    if (!asked) return;
    let current = true;
    void agentLoginPresent().then((answer) => {
      if (current) setPresent(answer);
    });
    return () => {
      current = false;
    };
  }, [asked]);
  return asked && present;
}
