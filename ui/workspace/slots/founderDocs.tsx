// The founder papers' entries in the Yours tab: the business case, pricing, the financial model and
// the market brief in the documents list after the dossier, and the founder package, which binds
// them for investors, at the head of the investor zone.

import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useAuthStore } from "../../account/authStore";
import { useBuildStore, type BuildState, type BuildStore } from "../../pipeline/buildStore";
import { lazyView, SecondaryButton } from "../../shell/kit";
import type { PaymentsInitial } from "../../operations/payments/payments";
import { useScreenStore } from "../screenState";
import { workspaceSlots } from "./slots";
import { canConnectPrices, financialSeed, founderDocEntries, pricingPlanOf, type FounderDocEntry, type FounderDocKey } from "../../operations/documents/founderEntries";
import type { DocumentEntry, DocumentViewerProps } from "../../operations/documents/registry";

const DocumentViewer = lazyView(() => import("../../operations/documents/DocumentViewer").then((m) => m.DocumentViewer), "overlay");
const FinancialModelPanel = lazyView(() => import("../../operations/documents/FinancialModelPanel").then((m) => m.FinancialModelPanel), "overlay");
const PricingViewer = lazyView(() => import("../../operations/documents/PricingViewer").then((m) => m.PricingViewer), "overlay");

// Each paper's texts are the dictionary group of its own name (`business.create` ...).
function textsOf(prefix: FounderDocKey, refresh = false) {
  return {
    create: `${prefix}.create`,
    generating: `${prefix}.generating`,
    ready: `${prefix}.ready`,
    open: `${prefix}.open`,
    error: `${prefix}.error`,
    ...(refresh ? { refresh: `${prefix}.refresh` } : {}),
  };
}

function markdownViewer(entry: FounderDocEntry) {
  const key = entry.key;
  return function FounderMarkdownViewer({ lang, onClose }: DocumentViewerProps) {
    const markdown = useBuildStore((state) => entry.markdown(state));
    const projectDir = useBuildStore((state) => state.projectDir);
    if (!markdown || !entry.pdfBaseName) return null;
    return <DocumentViewer markdown={markdown} projectDir={projectDir} lang={lang} prefix={key} baseName={entry.pdfBaseName} onClose={onClose} />;
  };
}

function PricingDocumentViewer({ onClose }: DocumentViewerProps) {
  const screen = useScreenStore();
  const state = useBuildStore(
    useShallow((s: BuildState) => ({ pricingPlan: s.pricingPlan, hasPayments: s.hasPayments, edgePayments: s.edgePayments })),
  );
  const plan = pricingPlanOf(state);
  if (!plan) return null;
  const paymentsPanel = !!workspaceSlots.modalPanels.payments;
  const useTier = (tier: PaymentsInitial) => {
    onClose();
    screen.getState().set({ paymentsTier: tier, openPanel: "payments" });
  };
  return <PricingViewer plan={plan} hasPayments={paymentsPanel && canConnectPrices(state)} onUseTier={useTier} onClose={onClose} />;
}

function FinancialViewer({ lang, onClose }: DocumentViewerProps) {
  const projectDir = useBuildStore((state) => state.projectDir);
  const plan = useBuildStore((state) => pricingPlanOf(state));
  const seed = financialSeed(plan);
  return (
    <FinancialModelPanel
      startingArpu={seed.startingArpu}
      currency={seed.currency}
      projectDir={projectDir}
      lang={lang}
      onMarkdown={(markdown) => useBuildStore.getState().setFinancialMarkdown?.(markdown)}
      onClose={onClose}
    />
  );
}

// The package goes to an investor through the founder network's share panel, when the service
// offers the network.
function SharePackageButton() {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const ecosystem = useAuthStore((s) => s.ecosystem);
  if (!ecosystem || !workspaceSlots.modalPanels.investorShare) return null;
  return (
    <SecondaryButton data-action="founderPackage-share" onClick={() => screen.getState().set({ openPanel: "investorShare" })}>
      {t("founderPackage.share")}
    </SecondaryButton>
  );
}

const store = () => useBuildStore.getState();

const pricingDocument: DocumentEntry = {
  key: "pricing",
  order: 30,
  status: (s) => s.pricingStatus,
  field: "pricingStatus",
  failure: (s) => s.pricingError,
  present: (s) => !!pricingPlanOf(s),
  create: (lang) => store().generatePricing?.(lang),
  texts: textsOf("pricing"),
  Viewer: PricingDocumentViewer,
};

const financialDocument: DocumentEntry = {
  key: "financial",
  order: 40,
  alwaysOpen: true,
  status: () => "idle",
  present: () => true,
  create: () => {},
  texts: { create: "financial.open", generating: "financial.open", ready: "financial.open", open: "financial.open", error: "financial.open" },
  Viewer: FinancialViewer,
};

// The Markdown papers: business case after the dossier, market brief after the financial model,
// and the package, with its regenerate and share buttons, in the investor zone.
const markdownOrder: Partial<Record<FounderDocKey, number>> = { business: 20, market: 50, founderPackage: 10 };

const markdownDocuments: DocumentEntry[] = founderDocEntries.flatMap((entry) => {
  const order = markdownOrder[entry.key];
  if (order === undefined) return [];
  return [
    {
      key: entry.key,
      order,
      status: (s) => entry.status(s as BuildStore),
      field: entry.field,
      present: (s) => !!entry.markdown(s as BuildStore),
      create: (lang) => entry.create(store(), lang),
      texts: textsOf(entry.key, entry.key === "founderPackage"),
      Viewer: markdownViewer(entry),
      ...(entry.key === "founderPackage" ? { place: "investorZone" as const, ReadyAction: SharePackageButton } : {}),
    },
  ];
});

// The founder papers' entries: the documents list's after the dossier, and the investor zone's.
export const founderDocuments: DocumentEntry[] = [pricingDocument, financialDocument, ...markdownDocuments];
