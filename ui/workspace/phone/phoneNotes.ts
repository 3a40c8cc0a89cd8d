// Notes the founder sends from the phone through the product's web service. A `command` runs at
// once as a change request; every other note waits in the Product tab's inbox. Each handled
// message is marked read and answered so that the phone side can tell what became of it.

import { useAuthStore } from "../../account/authStore";
import { serviceCall } from "../../account/serviceCall";
import { buildSetting } from "../../shell/bridge";
import type { Lang } from "../../shell/text";

export interface PhoneMessage {
  id: string;
  kind: string;
  text: string;
}

// "sys:held": the command was not run, because the product waits for the founder's decision on a
// held fix at the computer.
export type PhoneReply = "sys:command" | "sys:note" | "sys:refused" | "sys:held";

export const phonePollMs = 20_000;

// The test build may poll sooner; a shipped build always waits the full interval.
export function phonePollInterval(): number {
  if (!__NIRAB_TESTING__) return phonePollMs;
  const value = buildSetting<unknown>("phoneNotesPollMs");
  return typeof value === "number" && value > 0 ? value : phonePollMs;
}

function token(): string | null {
  return useAuthStore.getState().nirabToken || null;
}

function isMessage(value: unknown): value is PhoneMessage {
  if (!value || typeof value !== "object") return false;
  const message = value as Record<string, unknown>;
  return typeof message.id === "string" && typeof message.kind === "string" && typeof message.text === "string";
}

export async function fetchMessages(clientId: string): Promise<PhoneMessage[]> {
  const key = token();
  if (!key) return [];
  try {
    const response = await serviceCall(`messages?clientId=${encodeURIComponent(clientId)}`, { token: key });
    if (!response.ok) return [];
    const body: unknown = await response.json();
    const messages = body && typeof body === "object" ? (body as Record<string, unknown>).messages : undefined;
    return Array.isArray(messages) ? messages.filter(isMessage) : [];
  } catch {
    return [];
  }
}

export async function markMessageRead(id: string): Promise<void> {
  const key = token();
  if (!key) return;
  try {
    await serviceCall(`messages?id=${encodeURIComponent(id)}`, { method: "PATCH", token: key });
  } catch {
    // The phone side learns of it from the reply, or the next poll shows it again.
  }
}

export async function postMessageReply(clientId: string, text: PhoneReply): Promise<void> {
  const key = token();
  if (!key) return;
  try {
    await serviceCall("messages", { method: "POST", token: key, json: { clientId, text } });
  } catch {
    // Dropped: the reply only tells the phone what became of its note.
  }
}

// What starting a change run from a note came to.
export type RunOutcome = "started" | "busy" | "held" | "refused" | "failed";

// The answer to a command whose run came to this; none leaves it for a later poll.
const commandReplies: Partial<Record<RunOutcome, PhoneReply>> = { started: "sys:command", refused: "sys:refused", held: "sys:held" };

export interface PollDeps {
  fetch(clientId: string): Promise<PhoneMessage[]>;
  markRead(id: string): Promise<void>;
  reply(clientId: string, text: PhoneReply): Promise<void>;
  isDone(): boolean;
  run(text: string, lang: Lang): Promise<RunOutcome>;
  setInbox(messages: PhoneMessage[]): void;
}

export interface PollState {
  // Commands whose change run started (or was refused for good) while this screen lives.
  handled: Set<string>;
}

// One poll. The command taken is the first one not handled yet, so one whose read mark failed
// never holds back later ones. It is marked and answered only once its run really started; a
// busy refusal leaves it for the next poll, and a content-policy refusal is answered as such, as
// is a command that waits on a held fix: the decision is the founder's, at the computer.
export async function pollOnce(clientId: string, lang: Lang, state: PollState, deps: PollDeps, stillCurrent: () => boolean = () => true): Promise<void> {
  const messages = await deps.fetch(clientId);
  if (!stillCurrent()) return;
  deps.setInbox(messages.filter((message) => message.kind !== "command"));
  const command = messages.find((message) => message.kind === "command" && !state.handled.has(message.id));
  if (!command || !deps.isDone()) return;
  state.handled.add(command.id);
  const outcome = await deps.run(command.text, lang);
  const reply = commandReplies[outcome];
  if (reply) {
    await deps.markRead(command.id);
    await deps.reply(clientId, reply);
    return;
  }
  state.handled.delete(command.id);
}
