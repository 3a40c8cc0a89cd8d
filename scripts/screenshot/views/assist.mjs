// The help assistant with an answer, the brainstorm chat with a proposed idea, and the custom
// domain waiting for its DNS records.

import { writeFileSync } from "node:fs";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, shown, signIn, typeInto } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "nrb_live_shots_assist";
const id = "shot-assist";
const answers = {
  en: "Your product is live and opens fine. To change it, write in the box below, for example: make the buttons green.",
  tr: "Ürünün yayında ve sorunsuz açılıyor. Değiştirmek için aşağıdaki kutuya yaz, örneğin: düğmeleri yeşil yap.",
};
// The fake agent's control folder of the running launch.
let control = null;

function scriptAnswer(lang) {
  const file = path.join(control, "reply.json");
  const result = JSON.stringify({ answer: answers[lang], next: "iterate" });
  writeFileSync(file, JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 1, result, total_cost_usd: 0.01 }) + "\n");
  writeFileSync(path.join(control, "script"), `outfile\t${file}\n`);
}

function withFakes() {
  return serviceAndAgent({
    token,
    prepare: (service, agent) => {
      service.customDomain.script(id, ["pending_validation"]);
      control = agent.control;
    },
  });
}

async function openProduct(app) {
  await acceptPolicy(app);
  await signIn(app, token);
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  // The assistant runs in the product folder, which must exist.
  await app.run("await window.__NIRAB__.invoke('fs.mkdir', { path: args[0], recursive: true });", path.join(base, "plant-diary"));
  await app.run(
    `const build = window.__nirabTest.build;
     const record = { id: args[1], idea: "Plant diary", projectDir: args[0], createdAt: Date.now(), testStatus: "pass", reviewVerdict: "clean", deployUrl: "https://plant-diary.nirab.app" };
     window.__nirabTest.screen?.getState().set({ assistantOpen: false, customDomainOpen: false });
     if (build.useBuildStore.getState().currentProjectId !== record.id) {
       build.useProjectsStore.getState().add(record);
       build.useBuildStore.getState().openSaved(record);
     }`,
    path.join(base, "plant-diary"),
    id,
  );
  await waitFor(() => app.execute(shown('[data-view="done"]')), { what: "the product" });
}

export default [
  {
    name: "assistant",
    launch: withFakes,
    prepare: async (app, variant) => {
      await openProduct(app);
      scriptAnswer(variant.locale === "tr" ? "tr" : "en");
      await app.run("window.__nirabTest.screen.getState().set({ assistantOpen: true });");
      await waitFor(() => app.execute(shown("[data-assistant-question]")), { what: "the assistant" });
      await typeInto(app, "[data-assistant-question]", variant.locale === "tr" ? "Ürünüm yayında mı?" : "Is my product live?");
      await app.run(`document.querySelector('[data-action="assistant-ask"]').click();`);
      await waitFor(() => app.execute(shown('[data-who="assistant"]')), { what: "the answer" });
      await app.execute("window.scrollTo(0, 0);");
    },
  },
  {
    name: "brainstorm",
    launch: withFakes,
    prepare: async (app, variant) => {
      await acceptPolicy(app);
      const tr = variant.locale === "tr";
      await app.run(
        `const store = window.__nirabTest.brainstorm;
         store.getState().start();
         store.setState({ messages: [...store.getState().messages, ...args[0]], candidateIdea: args[1] });`,
        tr
          ? [
              { role: "user", content: "bitki günlüğü" },
              { role: "assistant", content: "Güzel! Yalnız sen mi kullanacaksın, yoksa bir grup arkadaşla mı?" },
              { role: "user", content: "arkadaşlarla, sulama hatırlatmalarıyla" },
              { role: "assistant", content: "Özetliyorum: arkadaşların bitkilerini birlikte takip ettiği, sulama hatırlatmaları ve fotoğraflarla bir günlük. Bunu yapalım mı?" },
            ]
          : [
              { role: "user", content: "a plant diary" },
              { role: "assistant", content: "Nice! Will you use it alone, or with a group of friends?" },
              { role: "user", content: "with friends, with watering reminders" },
              { role: "assistant", content: "Here's the summary: a shared diary where friends follow their plants together, with watering reminders and photos. Shall I build it?" },
            ],
        tr
          ? "Arkadaşların bitkilerini birlikte takip ettiği bir günlük: sulama hatırlatmaları, büyüme fotoğrafları ve kimin neyi suladığını gösteren ortak bir akış."
          : "A shared diary where friends follow their plants together: watering reminders, growth photos and a common feed of who watered what.",
      );
      await waitFor(() => app.execute(shown("[data-brainstorm-candidate]")), { what: "the proposed idea" });
    },
  },
  {
    name: "custom-domain",
    launch: withFakes,
    prepare: async (app) => {
      await openProduct(app);
      await app.run("window.__nirabTest.screen.getState().set({ customDomainOpen: true });");
      await waitFor(() => app.execute('return !!document.querySelector("[data-custom-domain]") && document.querySelector("[data-custom-domain]").dataset.state !== "loading";'), { what: "the panel" });
      if (!(await app.execute(shown("[data-domain-pending]")))) {
        await typeInto(app, "[data-domain-input]", "app.plantdiary.com");
        await app.run(`document.querySelector('[data-action="domain-connect"]').click();`);
      }
      await waitFor(() => app.execute(shown("[data-domain-pending]")), { what: "the pending records" });
    },
  },
];
