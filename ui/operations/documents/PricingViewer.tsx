// The pricing suggestion: the plan's tiers side by side, with buttons that hand a tier's price to
// the payments panel when the product can take payments.

import { useTranslation } from "react-i18next";

import { formatAmount } from "../../i18n/format";
import { Modal, SecondaryButton } from "../../shell/kit";
import { Notice } from "../../shell/kit/parts";
import type { PaymentsInitial } from "../payments/payments";
import { currencySymbol, type PricingPlan, type PricingTier } from "../../prompts/pricing";

export interface PricingViewerProps {
  plan: PricingPlan;
  hasPayments: boolean;
  onUseTier(tier: PaymentsInitial): void;
  onClose(): void;
}

// The price as the payments panel reads it back: digits and at most two decimals.
export function amountText(value: number): string {
  return String(Math.round(value * 100) / 100);
}

function TierCard({ tier, plan, hasPayments, onUseTier }: { tier: PricingTier } & Omit<PricingViewerProps, "onClose">) {
  const { t, i18n } = useTranslation();
  // Whole prices without decimals, others to the cent, as the interface's language writes them.
  const price = (value: number) => formatAmount(value, currencySymbol(plan.currency), i18n.language, Number.isInteger(Math.round(value * 100) / 100) ? 0 : 2);
  const paid = tier.monthly > 0;
  const use = (value: number, interval: "month" | "year") => onUseTier({ amount: amountText(value), currency: plan.currency, interval });
  return (
    <div
      data-pricing-tier={tier.name}
      className={`flex flex-col gap-(--spacing-sm) rounded-lg border bg-bg-surface p-(--spacing-md) ${tier.recommended ? "border-2 border-accent" : "border-border-subtle"}`}
    >
      {tier.recommended ? (
        <span data-pricing-recommended="" className="self-start rounded-full bg-accent px-(--spacing-sm) text-xs font-medium text-on-accent">
          {t("pricing.recommended")}
        </span>
      ) : null}
      <h3 className="text-base font-semibold break-words text-text-primary">{tier.name}</h3>
      <p data-pricing-price="" className="text-lg font-semibold text-text-primary">
        {paid ? t("pricing.perMonth", { price: price(tier.monthly) }) : t("pricing.free")}
      </p>
      {paid && tier.yearly !== null ? (
        <p className="text-sm text-text-secondary">{t("pricing.perYear", { price: price(tier.yearly) })}</p>
      ) : null}
      {tier.blurb ? <p className="text-sm leading-relaxed break-words text-text-secondary">{tier.blurb}</p> : null}
      {paid && hasPayments ? (
        <div className="mt-auto flex flex-wrap gap-(--spacing-xs) pt-(--spacing-sm)">
          <SecondaryButton data-action="use-monthly" onClick={() => use(tier.monthly, "month")}>
            {t("pricing.useMonthly")}
          </SecondaryButton>
          {tier.yearly !== null ? (
            <SecondaryButton data-action="use-yearly" onClick={() => use(tier.yearly as number, "year")}>
              {t("pricing.useYearly")}
            </SecondaryButton>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export function PricingViewer({ plan, hasPayments, onUseTier, onClose }: PricingViewerProps) {
  const { t } = useTranslation();
  return (
    <Modal title={t("pricing.viewTitle")} ariaLabel={t("pricing.viewTitle")} onClose={onClose} maxWidth="xl">
      <div data-pricing-viewer="" className="flex flex-col gap-(--spacing-md) text-sm">
        <p data-pricing-model={plan.model} className="font-medium text-text-secondary">
          {t(`pricing.model.${plan.model}`)}
        </p>
        <div className="grid grid-cols-1 gap-(--spacing-md) sm:grid-cols-2 lg:grid-cols-3">
          {plan.tiers.map((tier, index) => (
            <TierCard key={`${index}-${tier.name}`} tier={tier} plan={plan} hasPayments={hasPayments} onUseTier={onUseTier} />
          ))}
        </div>
        <Notice tone="warn" data-pricing-warning={hasPayments ? "beta" : "need-payments"}>
          {t(hasPayments ? "pricing.beta" : "pricing.needPayments")}
        </Notice>
        {plan.rationale ? (
          <div className="flex flex-col gap-(--spacing-xs)">
            <h3 className="font-medium text-text-primary">{t("pricing.rationale")}</h3>
            <p data-pricing-rationale="" className="leading-relaxed whitespace-pre-wrap text-text-secondary">
              {plan.rationale}
            </p>
          </div>
        ) : null}
        <p className="text-xs leading-relaxed text-text-muted">{t("pricing.disclaimer")}</p>
        <div className="flex justify-end">
          <SecondaryButton data-action="close-pricing" onClick={onClose}>
            {t("pricing.close")}
          </SecondaryButton>
        </div>
      </div>
    </Modal>
  );
}
