// The investor simulation: its block in the Yours tab's investor zone with a lens and a panel
// ready, the simulation viewer with the progress since the lens's previous run, and the panel
// view. The results are put in the build store in the variant's language, as the agent would have
// answered in it; the viewers open through the screen's own panel state.

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { openProvenProduct } from "../../../tests/e2e/network_support.mjs";
import { acceptPolicy, shown, signIn } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const clientId = "shot-investor-sim";
const idea = "An ordering app for neighbourhood cafés: guests order from their table, the café sees every order on one screen.";

const texts = {
  en: {
    findings: [
      ["red_flag", "pricing", "The Café tier's price has no basis", "The pricing plan asks €19.5 a month, but the business case never says what a café spends on ordering today. The market brief quotes chains, not neighbourhood cafés.", "Which café told you it would pay €19.5, and what does it pay now?", "regenerate_pricing"],
      ["red_flag", "product", "Order history is promised but missing", "NIRAB-SPEC.md promises that guests see their earlier orders; src/ has no screen or table for it.", "Show me a repeat guest's second visit.", "product_iterate"],
      ["weak", "business_model", "Revenue rests on one tier", "The business case counts every café on the Café tier; there is no path from the free tier.", "What makes a free café upgrade?", "regenerate_bc"],
      ["question", "team", "Who sells to cafés?", "The package names one founder and no sales plan.", "", "manual"],
    ],
    cruxes: ["Do neighbourhood cafés pay monthly for ordering at all?", "Why would guests scan a code instead of calling the waiter?"],
    readinessNote: "Don't go until the price is grounded in what two or three cafés really pay, and the promised order history exists.",
  },
  tr: {
    findings: [
      ["red_flag", "pricing", "Kafe katmanının fiyatının dayanağı yok", "Fiyat planı ayda 19,5 € istiyor, ama iş planı bir kafenin bugün sipariş için ne harcadığını hiç söylemiyor. Pazar özeti zincirleri anıyor, mahalle kafelerini değil.", "Hangi kafe 19,5 € ödeyeceğini söyledi, bugün ne ödüyor?", "regenerate_pricing"],
      ["red_flag", "product", "Sipariş geçmişi vaat edilmiş ama yok", "NIRAB-SPEC.md misafirlerin önceki siparişlerini göreceğini vaat ediyor; src/ içinde bunun ekranı ya da tablosu yok.", "Tekrar gelen bir misafirin ikinci ziyaretini göster.", "product_iterate"],
      ["weak", "business_model", "Gelir tek katmana dayanıyor", "İş planı her kafeyi Kafe katmanında sayıyor; ücretsiz katmandan geçiş yolu yok.", "Ücretsiz bir kafeyi ne yükseltir?", "regenerate_bc"],
      ["question", "team", "Kafelere kim satacak?", "Paket tek bir kurucu adı veriyor, satış planı yok.", "", "manual"],
    ],
    cruxes: ["Mahalle kafeleri sipariş için aylık ödeme yapar mı?", "Misafir garsonu çağırmak yerine neden kod okutsun?"],
    readinessNote: "Fiyat iki üç kafenin gerçekten ödediğine dayanana ve vaat edilen sipariş geçmişi var olana kadar gitme.",
  },
};

const personas = ["seed_vc", "angel", "domain_expert", "unit_economics"];

function resultsOf(locale) {
  const t = texts[locale] ?? texts.en;
  const one = (persona, count) => ({
    persona,
    findings: t.findings.slice(0, count).map(([severity, area, title, detail, whatAVCAsks, fixable], index) => ({
      id: `f${index + 1}`,
      severity,
      area,
      title,
      detail,
      whatAVCAsks,
      fixable,
    })),
    cruxes: t.cruxes,
    readinessNote: t.readinessNote,
    costUsd: 0.3,
  });
  return { single: one("seed_vc", 4), panel: personas.map((persona, index) => one(persona, 4 - (index % 2))) };
}

function withFakes() {
  return serviceAndAgent({ token, ecosystem: true });
}

async function openWith(app, variant, openPanel) {
  await acceptPolicy(app);
  if (!(await app.execute(shown('[data-view="done"]')))) {
    await signIn(app, token);
    await openProvenProduct(app, { clientId, idea });
  }
  const { single, panel } = resultsOf(variant.locale);
  const history = [
    { red_flag: 3, weak: 2, question: 1, cruxes: 2, persona: "seed_vc", at: 1 },
    { red_flag: 2, weak: 1, question: 1, cruxes: 2, persona: "seed_vc", at: 2 },
  ];
  await app.run(
    `window.__nirabTest.build.useBuildStore.setState(args[0]);
     window.__nirabTest.screen.getState().set({ openPanel: args[1] });`,
    {
      simStatus: "ready",
      simResult: single,
      simPersona: "seed_vc",
      simHistory: history,
      simLoopCostUsd: 1.5,
      simPanelStatus: "ready",
      simPanel: panel,
      simPanelDone: 4,
    },
    openPanel,
  );
  const target = openPanel === "investorSim" ? "[data-sim-viewer]" : openPanel === "investorPanel" ? "[data-sim-panel-view]" : "[data-sim-zone]";
  await waitFor(() => app.execute(shown(target)), { what: target });
}

export default [
  { name: "investor-sim-zone", launch: withFakes, reveal: "[data-sim-zone]", prepare: (app, variant) => openWith(app, variant, null) },
  { name: "investor-sim-viewer", launch: withFakes, prepare: (app, variant) => openWith(app, variant, "investorSim") },
  { name: "investor-sim-panel", launch: withFakes, prepare: (app, variant) => openWith(app, variant, "investorPanel") },
];
