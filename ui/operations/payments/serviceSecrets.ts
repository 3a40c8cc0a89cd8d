// The service-secrets panel's rules: which products get the payments warning, and the save loop
// that stores the typed keys one by one and stops at the first refusal.

export function needsPaymentBeta(names: readonly string[]): boolean {
  return names.some((name) => name.startsWith("STRIPE_") || name.startsWith("IYZICO_"));
}

export interface SecretsOutcome {
  saved: string[];
  // The first failure, which stopped the loop; null when every typed key was saved.
  failure: unknown;
}

// Every name whose field holds text after trimming, in the given order. A key that failed stays
// in its field; the ones saved before it stay saved and are reported.
export async function saveTypedSecrets(
  names: readonly string[],
  typed: Readonly<Record<string, string>>,
  save: (name: string, value: string) => Promise<void>,
  onSaved: (name: string) => void,
): Promise<SecretsOutcome> {
  const saved: string[] = [];
  for (const name of names) {
    const value = (typed[name] ?? "").trim();
    if (value === "") continue;
    try {
      await save(name, value);
    } catch (failure) {
      return { saved, failure: failure ?? new Error("secret-save-failed") };
    }
    saved.push(name);
    onSaved(name);
  }
  return { saved, failure: null };
}
