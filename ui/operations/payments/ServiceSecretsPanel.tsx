// The service-secrets panel: the keys the product's edge functions read from their environment,
// asked for one by one and stored in the product's backend. A key is never shown again: each
// field is cleared once its key is saved, and a saved name only carries its tag.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { errorTextOr } from "../../agent/errors";
import { saveFunctionSecret } from "../../pipeline/backendService";
import { Modal, PrimaryButton } from "../../shell/kit";
import { Notice } from "../../shell/kit/parts";
import type { Lang } from "../../shell/text";
import { needsPaymentBeta, saveTypedSecrets } from "./serviceSecrets";

export interface ServiceSecretsPanelProps {
  clientId: string;
  requiredSecrets: string[];
  providedSecrets: string[];
  lang: Lang;
  onProvided(names: string[]): void;
  onClose(): void;
  save?: (clientId: string, name: string, value: string) => Promise<void>;
}

export function ServiceSecretsPanel({ clientId, requiredSecrets, providedSecrets, lang, onProvided, onClose, save = saveFunctionSecret }: ServiceSecretsPanelProps) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [savedHere, setSavedHere] = useState<string[]>([]);
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<{ ok: true } | { ok: false; error: string } | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const isSaved = (name: string) => providedSecrets.includes(name) || savedHere.includes(name);
  const canSave = !running && requiredSecrets.some((name) => (typed[name] ?? "").trim() !== "");

  const saveAll = async () => {
    if (!canSave) return;
    setRunning(true);
    setOutcome(null);
    const result = await saveTypedSecrets(
      requiredSecrets,
      typed,
      (name, value) => save(clientId, name, value),
      (name) => {
        if (!mounted.current) return;
        setSavedHere((names) => (names.includes(name) ? names : [...names, name]));
        setTyped((fields) => ({ ...fields, [name]: "" }));
      },
    );
    if (result.saved.length > 0) onProvided(result.saved);
    if (!mounted.current) return;
    setRunning(false);
    setOutcome(
      result.failure === null
        ? { ok: true }
        : { ok: false, error: errorTextOr(result.failure, lang, { tr: t("serviceSecrets.failed"), en: t("serviceSecrets.failed") }) },
    );
  };

  return (
    <Modal title={t("serviceSecrets.title")} ariaLabel={t("serviceSecrets.title")} onClose={onClose}>
      <div data-secrets-panel="" className="flex flex-col gap-(--spacing-lg) text-sm">
        <p className="leading-relaxed text-text-secondary">{t("serviceSecrets.intro")}</p>
        {needsPaymentBeta(requiredSecrets) ? (
          <Notice tone="warn" data-payment-beta="">
            <p className="text-xs font-medium tracking-wide text-warn uppercase">{t("serviceSecrets.paymentBetaTag")}</p>
            <p className="mt-(--spacing-xs) text-text-secondary">{t("serviceSecrets.paymentBeta")}</p>
          </Notice>
        ) : null}
        <ul className="flex flex-col gap-(--spacing-md)">
          {requiredSecrets.map((name) => {
            const saved = isSaved(name);
            const id = `secret-${name}`;
            return (
              <li key={name} data-secret={name} data-saved={saved ? "" : undefined} className="flex flex-col gap-(--spacing-xs)">
                <div className="flex items-center gap-(--spacing-sm)">
                  <label htmlFor={id} className="font-mono text-xs text-text-primary">
                    {name}
                  </label>
                  {saved ? <span className="text-xs text-positive">{t("serviceSecrets.savedTag")}</span> : null}
                </div>
                <input
                  id={id}
                  type="password"
                  autoComplete="off"
                  spellCheck={false}
                  value={typed[name] ?? ""}
                  placeholder={t(saved ? "serviceSecrets.savedPlaceholder" : "serviceSecrets.placeholder")}
                  onChange={(event) => {
                    const value = event.target.value;
                    setTyped((fields) => ({ ...fields, [name]: value }));
                  }}
                  className="w-full rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) font-mono text-sm text-text-primary outline-none placeholder:text-text-muted focus:border-accent focus-visible:outline-2 focus-visible:outline-accent"
                />
              </li>
            );
          })}
        </ul>
        <p className="text-xs leading-relaxed text-text-muted">{t("serviceSecrets.privacyHint")}</p>
        {outcome ? (
          outcome.ok ? (
            <p data-secrets-outcome="saved" role="status" className="text-positive">
              {t("serviceSecrets.saved")}
            </p>
          ) : (
            <p data-secrets-outcome="failed" role="alert" className="text-danger">
              {outcome.error}
            </p>
          )
        ) : null}
        <PrimaryButton data-action="save-secrets" className="self-start" disabled={!canSave} onClick={() => void saveAll()}>
          {t(running ? "serviceSecrets.saving" : "serviceSecrets.save")}
        </PrimaryButton>
      </div>
    </Modal>
  );
}
