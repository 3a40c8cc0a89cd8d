// The financial model: seven assumptions in the founder's own words and numbers, six rated
// results recomputed on every edit. The model reaches the founder package only once the founder
// changed a field: the untouched defaults are ours, not the founder's figures.

import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { copyText } from "../../account/support/supportMail";
import { Modal, PrimaryButton, SecondaryButton } from "../../shell/kit";
import type { Lang } from "../../pipeline/buildStore";
import {
  computeFinancials,
  financialMarkdown,
  formatLocaleNumber,
  formatMoney,
  oneDecimal,
  parseLocaleNumber,
  type FinancialInputs,
  type Rating,
} from "./financial";
import { PdfFailure, usePdfExport } from "./DocumentViewer";
import { pdfBaseNames } from "./pdf";
import { currencySymbol } from "../../prompts/pricing";

export const financialCopiedMs = 1800;

type FieldKey = Exclude<keyof FinancialInputs, "currency">;
type FieldKind = "money" | "percent" | "count";

const fields: { key: FieldKey; label: string; kind: FieldKind; seed: number }[] = [
  { key: "arpu", label: "financial.arpu", kind: "money", seed: 9 },
  { key: "grossMarginPct", label: "financial.grossMargin", kind: "percent", seed: 80 },
  { key: "monthlyChurnPct", label: "financial.churn", kind: "percent", seed: 5 },
  { key: "cac", label: "financial.cac", kind: "money", seed: 50 },
  { key: "newCustomersPerMonth", label: "financial.newCustomers", kind: "count", seed: 20 },
  { key: "fixedMonthlyCost", label: "financial.fixedCost", kind: "money", seed: 2000 },
  { key: "startingCash", label: "financial.startingCash", kind: "money", seed: 20000 },
];

const ratingClass: Record<Rating, string> = {
  good: "text-positive",
  ok: "text-warn",
  weak: "text-warn",
  critical: "text-danger",
};

export interface FinancialModelPanelProps {
  startingArpu: number | null;
  currency: string;
  projectDir: string | null;
  lang: Lang;
  onMarkdown(markdown: string): void;
  onClose(): void;
}

function seedTexts(startingArpu: number | null, lang: Lang): Record<FieldKey, string> {
  const texts = {} as Record<FieldKey, string>;
  for (const field of fields) {
    const seed = field.key === "arpu" && startingArpu !== null && startingArpu > 0 ? startingArpu : field.seed;
    texts[field.key] = formatLocaleNumber(seed, lang);
  }
  return texts;
}

export function FinancialModelPanel({ startingArpu, currency, projectDir, lang, onMarkdown, onClose }: FinancialModelPanelProps) {
  const { t } = useTranslation();
  const [texts, setTexts] = useState(() => seedTexts(startingArpu, lang));
  const [changed, setChanged] = useState(false);
  const [copied, setCopied] = useState(false);
  // A field that cannot be read keeps its last readable value in the model and is marked.
  const lastGood = useRef<FinancialInputs | null>(null);
  const { inputs, unreadable } = useMemo(() => {
    const read: FinancialInputs = { ...(lastGood.current ?? ({} as FinancialInputs)), currency };
    const bad = new Set<FieldKey>();
    for (const field of fields) {
      const value = parseLocaleNumber(texts[field.key], lang);
      if (value === null) bad.add(field.key);
      else read[field.key] = value;
      if (read[field.key] === undefined) read[field.key] = field.seed;
    }
    lastGood.current = read;
    return { inputs: read, unreadable: bad };
  }, [texts, lang, currency]);
  const results = useMemo(() => computeFinancials(inputs), [inputs]);
  const markdown = useMemo(() => financialMarkdown(inputs, results, lang), [inputs, results, lang]);
  const { pdf, detail: pdfDetail, run: runPdf } = usePdfExport(projectDir, markdown, lang, pdfBaseNames.financialModel);

  const onMarkdownRef = useRef(onMarkdown);
  onMarkdownRef.current = onMarkdown;
  useEffect(() => {
    if (changed) onMarkdownRef.current(markdown);
  }, [changed, markdown]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), financialCopiedMs);
    return () => clearTimeout(timer);
  }, [copied]);

  const symbol = currencySymbol(currency);
  const money = (value: number) => formatMoney(value, currency, lang);
  const months = (value: number | null, none: string) => (value === null ? none : `${oneDecimal(value, lang)} ${t("financial.unitMonths")}`);
  const rows: { key: string; label: string; value: string; rating?: Rating }[] = [
    { key: "ltv", label: "LTV", value: money(results.ltv) },
    { key: "ltvCac", label: "LTV/CAC", value: results.ltvCac === null ? "—" : `${oneDecimal(results.ltvCac, lang)}×`, rating: results.ltvCacRating },
    { key: "payback", label: t("financial.payback"), value: months(results.paybackMonths, "—"), rating: results.paybackRating },
    { key: "mrr12", label: t("financial.mrr12"), value: money(results.mrr12) },
    { key: "burn", label: t("financial.burn"), value: money(results.monthlyBurn) },
    { key: "runway", label: t("financial.runway"), value: months(results.runwayMonths, t("financial.cashPositive")), rating: results.runwayRating },
  ];

  return (
    <Modal title={t("financial.title")} ariaLabel={t("financial.title")} onClose={onClose} maxWidth="xl">
      <div data-financial-panel={changed ? "changed" : "defaults"} className="flex flex-col gap-(--spacing-lg) text-sm">
        <div className="grid grid-cols-1 gap-(--spacing-lg) md:grid-cols-2">
          <fieldset className="flex min-w-0 flex-col gap-(--spacing-sm)">
            <legend className="mb-(--spacing-sm) font-medium text-text-primary">{t("financial.assumptions")}</legend>
            {fields.map((field) => {
              const bad = unreadable.has(field.key);
              const id = `financial-${field.key}`;
              return (
                <div key={field.key} className="flex flex-col gap-(--spacing-xs)">
                  <label htmlFor={id} className="text-text-secondary">
                    {t(field.label)}
                  </label>
                  <div className="flex items-center gap-(--spacing-xs)">
                    {field.kind === "money" && symbol ? <span className="text-text-muted">{symbol}</span> : null}
                    <input
                      id={id}
                      data-financial-field={field.key}
                      type="text"
                      inputMode="decimal"
                      value={texts[field.key]}
                      aria-invalid={bad}
                      aria-describedby={bad ? `${id}-error` : undefined}
                      onChange={(event) => {
                        const value = event.target.value;
                        setTexts((current) => ({ ...current, [field.key]: value }));
                        setChanged(true);
                      }}
                      className={`min-w-0 flex-1 rounded-md border bg-bg-surface px-(--spacing-sm) py-(--spacing-xs) text-text-primary ${bad ? "border-danger" : "border-border-default"}`}
                    />
                    {field.kind === "percent" ? <span className="text-text-muted">%</span> : null}
                  </div>
                  {bad ? (
                    <p id={`${id}-error`} data-financial-unreadable={field.key} className="text-xs text-danger">
                      {t("financial.unreadable")}
                    </p>
                  ) : null}
                </div>
              );
            })}
          </fieldset>
          <div className="flex min-w-0 flex-col gap-(--spacing-sm)">
            <h3 className="font-medium text-text-primary">{t("financial.results")}</h3>
            <dl className="flex flex-col gap-(--spacing-xs)">
              {rows.map((row) => (
                <div key={row.key} className="flex items-baseline justify-between gap-(--spacing-md) border-b border-border-subtle py-(--spacing-xs)">
                  <dt className="text-text-secondary">{row.label}</dt>
                  <dd
                    data-financial-result={row.key}
                    data-rating={row.rating ?? ""}
                    className={`font-semibold tabular-nums ${row.rating ? ratingClass[row.rating] : "text-text-primary"}`}
                  >
                    {row.value}
                  </dd>
                </div>
              ))}
            </dl>
            <p className="text-xs leading-relaxed text-text-muted">{t("financial.disclaimer")}</p>
          </div>
        </div>
        <PdfFailure pdf={pdf} detail={pdfDetail} prefix="financial" className="text-danger" />
        <div className="flex flex-wrap justify-end gap-(--spacing-sm)">
          {projectDir ? (
            <SecondaryButton data-action="financial-pdf" disabled={pdf === "working"} onClick={() => void runPdf()}>
              {t(pdf === "working" ? "financial.pdfWorking" : "financial.pdfDownload")}
            </SecondaryButton>
          ) : null}
          <SecondaryButton data-action="copy-financial" onClick={() => void copyText(markdown).then((ok) => setCopied(ok))}>
            {t(copied ? "financial.copied" : "financial.copy")}
          </SecondaryButton>
          <PrimaryButton data-action="close-financial" onClick={onClose}>
            {t("financial.close")}
          </PrimaryButton>
        </div>
      </div>
    </Modal>
  );
}
