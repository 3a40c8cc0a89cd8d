// The agent runs with the service token or the founder's own key in its environment, so anything
// it prints may carry them. Every text the runner keeps, shows or hands on passes through here
// first: the build log, error texts, result texts and files written from them.

import { useAuthStore } from "./authStore";

export const redactedMark = "[redacted]";

// Values this short cannot be told apart from ordinary text; a real credential is far longer.
const minimumSecretLength = 6;

export function knownSecrets(): string[] {
  const { nirabToken, anthropicKey } = useAuthStore.getState();
  return [nirabToken, anthropicKey].filter((value): value is string => typeof value === "string");
}

// Agent lines are JSON, where a credential with a quote or backslash appears escaped: both forms
// are searched, secret by secret, in this order.
function searchForms(secrets: readonly string[]): string[] {
  const forms: string[] = [];
  for (const secret of secrets) {
    if (secret.length < minimumSecretLength) continue;
    for (const form of new Set([secret, JSON.stringify(secret).slice(1, -1)])) forms.push(form);
  }
  return forms;
}

// A streamed run redacts every line it receives while the credentials stay the same, so the
// forms of the signed-in credentials are kept rather than rebuilt per line.
let cachedToken: string | null | undefined;
let cachedKey: string | null | undefined;
let cachedForms: string[] = [];

function signedInForms(): string[] {
  const { nirabToken, anthropicKey } = useAuthStore.getState();
  if (nirabToken !== cachedToken || anthropicKey !== cachedKey || cachedToken === undefined) {
    cachedForms = searchForms(knownSecrets());
    cachedToken = nirabToken;
    cachedKey = anthropicKey;
  }
  return cachedForms;
}

// Without `secrets`, the credentials signed in now.
export function redactCredentials(text: string, secrets?: readonly string[]): string {
  let out = text;
  for (const form of secrets === undefined ? signedInForms() : searchForms(secrets))
    if (out.includes(form)) out = out.split(form).join(redactedMark);
  return out;
}
