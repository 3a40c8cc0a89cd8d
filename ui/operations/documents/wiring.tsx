// The founder papers joined to the application: their actions on the build store and their
// entries in the Yours tab's documents list, after the dossier: the business case, pricing, the
// financial model, the market brief and the founder package.

import { useBuildStore, type BuildState } from "../../agent/buildStore";
import { registerDocument, type DocumentViewerProps } from "./registry";
import { DocumentViewer } from "../../workspace/yours/DocumentViewer";
import type { PaymentsInitial } from "../../workspace/panels/payments";
import { useScreenStore } from "../../workspace/screenState";
import { workspaceSlots } from "../../workspace/slots";
import { useShallow } from "zustand/react/shallow";
import { FinancialModelPanel } from "./FinancialModelPanel";
import { installFounderDocActions } from "./founderActions";
import { canConnectPrices, financialSeed, founderDocEntries, pricingPlanOf, type FounderDocKey } from "./founderEntries";
import { PricingViewer } from "./PricingViewer";

installFounderDocActions(useBuildStore);

const prefixOf = (key: FounderDocKey) => `build.founderDocs.${key}`;

function textsOf(key: FounderDocKey, refresh = false) {
  const prefix = prefixOf(key);
  return {
    create: `${prefix}.create`,
    generating: `${prefix}.generating`,
    ready: `${prefix}.ready`,
    open: `${prefix}.open`,
    error: `${prefix}.error`,
    ...(refresh ? { refresh: `${prefix}.refresh` } : {}),
  };
}

function markdownViewer(key: FounderDocKey) {
  const entry = founderDocEntries.find((e) => e.key === key)!;
  return function FounderMarkdownViewer({ lang, onClose }: DocumentViewerProps) {
    const markdown = useBuildStore((state) => entry.markdown(state));
    const projectDir = useBuildStore((state) => state.projectDir);
    if (!markdown || !entry.pdfBaseName) return null;
    return <DocumentViewer markdown={markdown} projectDir={projectDir} lang={lang} prefix={prefixOf(key)} baseName={entry.pdfBaseName} onClose={onClose} />;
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

const store = () => useBuildStore.getState();

registerDocument({
  key: "business",
  order: 20,
  status: (s) => s.bcStatus,
  present: (s) => !!s.bcMarkdown,
  create: (lang) => store().generateBusinessCase?.(lang),
  texts: textsOf("business"),
  Viewer: markdownViewer("business"),
});

registerDocument({
  key: "pricing",
  order: 30,
  status: (s) => s.pricingStatus,
  present: (s) => !!pricingPlanOf(s),
  create: (lang) => store().generatePricing?.(lang),
  texts: textsOf("pricing"),
  Viewer: PricingDocumentViewer,
});

registerDocument({
  key: "financial",
  order: 40,
  alwaysOpen: true,
  status: () => "idle",
  present: () => true,
  create: () => {},
  texts: { create: "financial.open", generating: "financial.open", ready: "financial.open", open: "financial.open", error: "financial.open" },
  Viewer: FinancialViewer,
});

registerDocument({
  key: "market",
  order: 50,
  status: (s) => s.marketStatus,
  present: (s) => !!s.marketMarkdown,
  create: (lang) => store().generateMarketBrief?.(lang),
  texts: textsOf("market"),
  Viewer: markdownViewer("market"),
});

registerDocument({
  key: "founderPackage",
  order: 60,
  status: (s) => s.founderPackageStatus,
  present: (s) => !!s.founderPackageMarkdown,
  create: (lang) => store().generateFounderPackage?.(lang),
  texts: textsOf("founderPackage", true),
  Viewer: markdownViewer("founderPackage"),
});
