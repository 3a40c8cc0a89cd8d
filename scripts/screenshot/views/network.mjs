// The founder network: the public profile dialog once published, the discover panel's builders,
// and the expert dialog with matches (one introduction already asked for). Reached through the
// stand-in web service with the network on and the Yours tab's own buttons.

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { openProvenProduct } from "../../../tests/e2e/network_support.mjs";
import { acceptPolicy, shown, signIn, typeInto } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const clientId = "shot-network";
const idea = "An ordering app for neighbourhood cafés: guests order from their table, the café sees every order on one screen.";

function withFakes() {
  return serviceAndAgent({
    token, ecosystem: true,
    prepare: (service, agent) => {
      service.network.directory.push(
        { slug: "gym-plans", pitch: "Weekly training plans from your own coach", summary: "Coaches publish plans, members tick off sessions and see their progress over the months.", ready: true, live: true, gates_passed: 6, gates_total: 6, view_count: 128 },
        { slug: "book-swap", pitch: "Book swap for primary schools", summary: "Pupils list the books they have read and swap them with classmates; teachers approve each swap.", ready: false, live: true, gates_passed: 4, gates_total: 6, view_count: 37 },
        { slug: "plant-care", pitch: "", summary: "Reminders to water and feed house plants, with photos of each plant over time.", ready: false, live: false, gates_passed: 2, gates_total: 6, view_count: 3 },
      );
      service.network.experts.push(
        { id: "exp-pay", display_name: "Ayşe Kaya", headline: "Payments lead, 10 years in card acquiring", domains: ["payments", "legal"], vetted_note: "Ran checkout for a national bank", bio: "Helps small products take their first payments: provider choice, refunds, invoices and the rules that come with them." },
        { id: "exp-pay2", display_name: "Mert Aydın", headline: "Fintech product manager", domains: ["payments", "growth"], vetted_note: "Launched two wallets", bio: "Pricing pages, trial flows and the first thousand paying users." },
      );
    },
  });
}

async function openProduct(app) {
  await acceptPolicy(app);
  if (await app.execute(shown('[data-view="done"]'))) return;
  await signIn(app, token);
  await openProvenProduct(app, { clientId, idea });
}

export default [
  {
    name: "network-profile",
    launch: withFakes,
    prepare: async (app) => {
      await openProduct(app);
      if (await app.execute(shown('[data-profile-panel="published"]'))) return;
      await app.click('[data-action="profile-zone-open"]');
      await waitFor(() => app.execute(shown('[data-profile-panel="draft"]')), { timeout: 20000, what: "the draft profile" });
      await typeInto(app, "[data-profile-pitch]", "Café orders from the table, straight to the counter");
      await typeInto(app, "[data-profile-summary]", "Guests scan the code on their table and order; the café sees every order on one screen and marks it ready.");
      await app.click('[data-action="profile-publish"]');
      await waitFor(() => app.execute(shown('[data-profile-panel="published"]')), { timeout: 20000, what: "the published profile" });
    },
  },
  {
    name: "network-discover",
    launch: withFakes,
    prepare: async (app) => {
      await openProduct(app);
      if (!(await app.execute(shown("[data-discover-panel]")))) await app.click('[data-action="discover-open"]');
      await waitFor(() => app.execute(shown('[data-discover-founders="ready"]')), { timeout: 20000, what: "the directory" });
    },
  },
  {
    name: "network-talent",
    launch: withFakes,
    prepare: async (app) => {
      await openProduct(app);
      if (await app.execute(shown('[data-talent-state="pending"]'))) return;
      await app.click('[data-action="talent-zone-open"]');
      await waitFor(() => app.execute(shown("[data-talent-panel]")), { what: "the expert dialog" });
      await app.click('[data-domain="payments"]');
      await waitFor(() => app.execute(shown('[data-expert="exp-pay"] [data-action="talent-connect"]')), { timeout: 20000, what: "the matches" });
      await app.click('[data-expert="exp-pay"] [data-action="talent-connect"]');
      await waitFor(() => app.execute(shown('[data-talent-state="pending"]')), { timeout: 20000, what: "the pending request" });
    },
  },
];
