// The founder papers in the Yours tab: one row per paper with its create, progress, error and
// open states, and the viewers they open. The business case, market brief and package show as
// formatted text; the pricing suggestion and the financial model have their own panels.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useBuildStore, type BuildStore } from "../../agent/buildStore";
import { Modal, PrimaryButton, RichText, SecondaryButton } from "../../shell/kit";
import { Notice, Working } from "../../workspace/parts";
import type { PaymentsInitial } from "../../workspace/panels/payments";
import { useScreenStore } from "../../workspace/screenState";
import { workspaceSlots, type TabContentProps } from "../../workspace/slots";
import type { Lang } from "../../workspace/text";
import { FinancialModelPanel } from "./FinancialModelPanel";
import { canConnectPrices, financialSeed, founderDocEntries, pricingPlanOf, type FounderDocEntry, type FounderDocKey } from "./founderEntries";
import { PricingViewer } from "./PricingViewer";

type Open = FounderDocKey | "financial" | null;

function DocumentRow({ entry, lang, onOpen }: { entry: FounderDocEntry; lang: Lang; onOpen(): void }) {
  const { t } = useTranslation();
  const state = useBuildStore();
  const status = entry.status(state);
  const prefix = `build.founderDocs.${entry.key}`;
  const create = () => void entry.create(useBuildStore.getState(), lang);
  return (
    <div data-founder-doc={entry.key} data-status={status} className="flex flex-col gap-(--spacing-xs) border-b border-border-subtle py-(--spacing-sm)">
      <div className="flex flex-wrap items-center justify-between gap-(--spacing-sm)">
        <span className="font-medium text-text-primary">{t(`${prefix}.name`)}</span>
        <div className="flex flex-wrap gap-(--spacing-xs)">
          {status === "ready" ? (
            <PrimaryButton data-action={`open-${entry.key}`} onClick={onOpen}>
              {t(`${prefix}.open`)}
            </PrimaryButton>
          ) : null}
          {status === "idle" ? (
            <SecondaryButton data-action={`create-${entry.key}`} onClick={create}>
              {t(`${prefix}.create`)}
            </SecondaryButton>
          ) : null}
          {status === "ready" && entry.key === "founderPackage" ? (
            <SecondaryButton data-action="refresh-founderPackage" onClick={create}>
              {t(`${prefix}.refresh`)}
            </SecondaryButton>
          ) : null}
        </div>
      </div>
      {status === "generating" ? <Working>{t(`${prefix}.working`)}</Working> : null}
      {status === "error" ? (
        <Notice tone="danger" data-founder-doc-error={entry.key}>
          <div className="flex flex-wrap items-center justify-between gap-(--spacing-sm)">
            <span>{t(`${prefix}.error`)}</span>
            <SecondaryButton data-action={`retry-${entry.key}`} onClick={create}>
              {t("build.founderDocs.retry")}
            </SecondaryButton>
          </div>
        </Notice>
      ) : null}
    </div>
  );
}

function MarkdownViewer({ title, markdown, docKey, onClose }: { title: string; markdown: string; docKey: string; onClose(): void }) {
  const { t } = useTranslation();
  return (
    <Modal title={title} ariaLabel={title} onClose={onClose} maxWidth="xl">
      <div data-document-viewer={docKey} className="flex flex-col gap-(--spacing-md) text-sm">
        <div className="max-h-[60vh] overflow-y-auto pr-(--spacing-sm) leading-relaxed text-text-secondary">
          <RichText source={markdown} />
        </div>
        <div className="flex justify-end">
          <SecondaryButton data-action="close-document" onClick={onClose}>
            {t("build.founderDocs.close")}
          </SecondaryButton>
        </div>
      </div>
    </Modal>
  );
}

function OpenPaper({ open, lang, onClose }: { open: Exclude<Open, null>; lang: Lang; onClose(): void }) {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const state = useBuildStore(
    useShallow((s: BuildStore) => ({
      projectDir: s.projectDir,
      pricingPlan: s.pricingPlan,
      hasPayments: s.hasPayments,
      edgePayments: s.edgePayments,
      setFinancialMarkdown: s.setFinancialMarkdown,
    })),
  );
  const plan = pricingPlanOf(state);
  if (open === "financial") {
    const seed = financialSeed(plan);
    return (
      <FinancialModelPanel
        startingArpu={seed.startingArpu}
        currency={seed.currency}
        projectDir={state.projectDir}
        lang={lang}
        onMarkdown={(markdown) => state.setFinancialMarkdown?.(markdown)}
        onClose={onClose}
      />
    );
  }
  if (open === "pricing") {
    if (!plan) return null;
    const paymentsPanel = !!workspaceSlots.modalPanels.payments;
    const useTier = (tier: PaymentsInitial) => {
      onClose();
      screen.getState().set({ paymentsTier: tier, openPanel: "payments" });
    };
    return <PricingViewer plan={plan} hasPayments={paymentsPanel && canConnectPrices(state)} onUseTier={useTier} onClose={onClose} />;
  }
  const entry = founderDocEntries.find((e) => e.key === open);
  const markdown = entry ? entry.markdown(useBuildStore.getState()) : null;
  if (!entry || !markdown) return null;
  return <MarkdownViewer title={t(`build.founderDocs.${open}.name`)} markdown={markdown} docKey={open} onClose={onClose} />;
}

export function FounderDocuments({ lang }: TabContentProps) {
  const { t } = useTranslation();
  const projectDir = useBuildStore((s) => s.projectDir);
  const [open, setOpen] = useState<Open>(null);
  if (!projectDir) return null;
  return (
    <div data-founder-docs="" className="flex flex-col gap-(--spacing-sm)">
      <h3 className="text-sm font-medium text-text-primary">{t("build.founderDocs.title")}</h3>
      <p className="text-sm leading-relaxed text-text-muted">{t("build.founderDocs.hint")}</p>
      <div className="flex flex-col">
        {founderDocEntries.map((entry) => (
          <DocumentRow key={entry.key} entry={entry} lang={lang} onOpen={() => setOpen(entry.key)} />
        ))}
      </div>
      <SecondaryButton data-action="open-financial" className="self-start" onClick={() => setOpen("financial")}>
        {t("financial.open")}
      </SecondaryButton>
      {open ? <OpenPaper open={open} lang={lang} onClose={() => setOpen(null)} /> : null}
    </div>
  );
}
