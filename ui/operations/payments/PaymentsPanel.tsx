// The payments panel: the founder connects the product's subscription to their own Stripe
// account — the webhook address to register, the two keys, the price and its period. The keys
// stay in masked fields until the panel closes and travel only to the service.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { copyText } from "../../account/support/supportMail";
import { errorTextOr } from "../../agent/errors";
import { savePaymentsConfig } from "../../pipeline/backendService";
import { Chip, Modal, PrimaryButton, SecondaryButton } from "../../shell/kit";
import { Notice } from "../../shell/kit/parts";
import type { Lang } from "../../shell/text";
import {
  centsText,
  paymentCurrencies,
  paymentIntervals,
  paymentsDefaults,
  readAmountCents,
  webhookAddress,
  type PaymentCurrency,
  type PaymentInterval,
  type PaymentsInitial,
  type PaymentsSettings,
} from "./payments";

export const copiedShownMs = 1600;

export interface PaymentsPanelProps {
  clientId: string;
  deployUrl: string | null;
  initial: PaymentsInitial | null;
  lang: Lang;
  onClose(): void;
  save?: (clientId: string, settings: PaymentsSettings) => Promise<unknown>;
}

const field =
  "w-full rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) font-mono text-sm text-text-primary " +
  "outline-none placeholder:text-text-muted focus:border-accent focus-visible:outline-2 focus-visible:outline-accent";

function Labelled({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-(--spacing-xs)">
      <label htmlFor={id} className="text-xs text-text-secondary">
        {label}
      </label>
      {children}
    </div>
  );
}

// A Stripe key: masked, never completed or spell-checked by the page.
function KeyField({ id, data, label, placeholder, value, onChange }: { id: string; data: string; label: string; placeholder: string; value: string; onChange(value: string): void }) {
  return (
    <Labelled id={id} label={label}>
      <input
        id={id}
        {...{ [`data-${data}`]: "" }}
        type="password"
        autoComplete="off"
        spellCheck={false}
        value={value}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
        className={field}
      />
    </Labelled>
  );
}

export function PaymentsPanel({ clientId, deployUrl, initial, lang, onClose, save = savePaymentsConfig }: PaymentsPanelProps) {
  const { t } = useTranslation();
  const start = initial ?? paymentsDefaults;
  const [secret, setSecret] = useState("");
  const [webhookSecret, setWebhookSecret] = useState("");
  const [amount, setAmount] = useState(start.amount);
  const [currency, setCurrency] = useState<PaymentCurrency>(start.currency);
  const [interval, setBillingInterval] = useState<PaymentInterval>(start.interval);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const webhook = deployUrl ? webhookAddress(deployUrl) : null;
  const reading = readAmountCents(amount);
  const canEnable = secret.trim() !== "" && webhookSecret.trim() !== "" && !running;

  const copy = async () => {
    if (!webhook || !(await copyText(webhook)) || !mounted.current) return;
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), copiedShownMs);
  };

  const enable = async () => {
    if (!canEnable) return;
    if (!reading.ok) {
      setError(t(reading.reason === "minimum" ? "payments.errAmount" : "payments.errAmountFormat"));
      return;
    }
    setError(null);
    setRunning(true);
    try {
      await save(clientId, {
        stripeSecret: secret.trim(),
        stripeWebhookSecret: webhookSecret.trim(),
        amountCents: reading.cents,
        currency,
        interval,
      });
      if (!mounted.current) return;
      setDone(true);
      setSecret("");
      setWebhookSecret("");
    } catch (failure) {
      if (mounted.current) setError(errorTextOr(failure, lang, { tr: t("payments.failed"), en: t("payments.failed") }));
    } finally {
      if (mounted.current) setRunning(false);
    }
  };

  return (
    <Modal title={t("payments.title")} ariaLabel={t("payments.title")} onClose={onClose}>
      <div data-payments-panel={done ? "done" : webhook ? "form" : "need-deploy"} className="flex flex-col gap-(--spacing-lg) text-sm">
        {!webhook ? (
          <p className="leading-relaxed text-text-secondary">{t("payments.needDeploy")}</p>
        ) : done ? (
          <Notice tone="positive" data-payments-success="">
            {t("payments.success")}
          </Notice>
        ) : (
          <>
            <p className="leading-relaxed text-text-secondary">{t("payments.intro")}</p>
            <section className="flex flex-col gap-(--spacing-sm)">
              <h3 className="font-medium text-text-primary">{t("payments.step1")}</h3>
              <div className="flex flex-wrap items-center gap-(--spacing-sm)">
                <code data-webhook="" className="min-w-0 flex-1 rounded-md bg-bg-raised px-(--spacing-md) py-(--spacing-sm) font-mono text-xs break-all text-text-primary select-all">
                  {webhook}
                </code>
                <SecondaryButton data-action="copy-webhook" onClick={() => void copy()}>
                  {t(copied ? "payments.copied" : "payments.copy")}
                </SecondaryButton>
              </div>
              <p className="text-xs leading-relaxed text-text-muted">{t("payments.step1hint")}</p>
            </section>
            <section className="flex flex-col gap-(--spacing-md)">
              <h3 className="font-medium text-text-primary">{t("payments.step2")}</h3>
              <KeyField id="payments-secret" data="stripe-secret" label={t("payments.secretLabel")} placeholder={t("payments.secretPlaceholder")} value={secret} onChange={setSecret} />
              <KeyField
                id="payments-webhook-secret"
                data="webhook-secret"
                label={t("payments.webhookSecretLabel")}
                placeholder={t("payments.webhookSecretPlaceholder")}
                value={webhookSecret}
                onChange={setWebhookSecret}
              />
              <Labelled id="payments-amount" label={t("payments.amountLabel")}>
                <input
                  id="payments-amount"
                  data-amount=""
                  inputMode="decimal"
                  autoComplete="off"
                  value={amount}
                  placeholder={t("payments.amount")}
                  aria-describedby="payments-amount-saved"
                  onChange={(event) => {
                    setAmount(event.target.value);
                    setError(null);
                  }}
                  className={`${field} max-w-[12rem]`}
                />
              </Labelled>
              <div className="flex flex-wrap gap-(--spacing-lg)">
                <div role="group" aria-label={t("payments.currencyLabel")} className="flex flex-col gap-(--spacing-xs)">
                  <span className="text-xs text-text-secondary">{t("payments.currencyLabel")}</span>
                  <div className="flex gap-(--spacing-xs)">
                    {paymentCurrencies.map((code) => (
                      <Chip key={code} data-currency={code} active={currency === code} onClick={() => setCurrency(code)}>
                        {code.toUpperCase()}
                      </Chip>
                    ))}
                  </div>
                </div>
                <div role="group" aria-label={t("payments.intervalLabel")} className="flex flex-col gap-(--spacing-xs)">
                  <span className="text-xs text-text-secondary">{t("payments.intervalLabel")}</span>
                  <div className="flex gap-(--spacing-xs)">
                    {paymentIntervals.map((period) => (
                      <Chip key={period} data-interval={period} active={interval === period} onClick={() => setBillingInterval(period)}>
                        {t(period === "month" ? "payments.monthly" : "payments.yearly")}
                      </Chip>
                    ))}
                  </div>
                </div>
              </div>
              <p id="payments-amount-saved" data-amount-saved={reading.ok ? reading.cents : undefined} className="min-h-[1.25em] text-xs text-text-muted">
                {reading.ok
                  ? t("payments.willSave", {
                      amount: centsText(reading.cents, lang),
                      currency: currency.toUpperCase(),
                      interval: t(interval === "month" ? "payments.perMonth" : "payments.perYear"),
                    })
                  : null}
              </p>
            </section>
            {error ? (
              <p data-payments-error="" role="alert" className="text-danger">
                {error}
              </p>
            ) : null}
            <PrimaryButton data-action="enable-payments" className="self-start" disabled={!canEnable} onClick={() => void enable()}>
              {t(running ? "payments.enabling" : "payments.enable")}
            </PrimaryButton>
          </>
        )}
      </div>
    </Modal>
  );
}
