// Whether the coding agent is signed in itself on this computer. The native side reads the
// agent's own folder, which the page does not reach, and answers only yes or no; a host without
// the command holds no such login.

import { invoke } from "../shell/bridge";

export async function agentLoginPresent(): Promise<boolean> {
  try {
    return (await invoke<unknown>("agent_login_present")) === true;
  } catch {
    return false;
  }
}
