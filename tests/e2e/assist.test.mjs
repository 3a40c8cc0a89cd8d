// The help assistant, the brainstorm chat and the custom-domain panel in the real window, with the
// stand-in agent and web service: a question answered from a scripted reply and a code-like
// answer refused, a conversation whose proposed idea starts the spec run, and a domain that goes
// from pending to live while the panel polls.

import assert from "node:assert/strict";
import { cpSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { waitFor } from "./harness.mjs";
import { acceptPolicy, fakeAgent, launchWorkspace, productFixtures, shown, signIn, typeInto, waitForView } from "./workspace_support.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_assist_7d21";
const id = "p-plants-live";
const liveUrl = "https://plants-live.nirab.test";
const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };

describe("the assistant, the brainstorm and the custom domain", () => {
  let service;
  let agent;
  let app;

  const textOf = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.innerText ?? null;`);
  const count = (selector) => app.execute(`return document.querySelectorAll(${JSON.stringify(selector)}).length;`);
  // The reply of the next run no route names (the assistant's and the brainstorm's prompts).
  const reply = (text) => {
    const file = path.join(agent.control, "reply.json");
    writeFileSync(file, JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 1, result: text, total_cost_usd: 0.01 }) + "\n");
    writeFileSync(path.join(agent.control, "script"), `outfile\t${file}\n`);
  };
  const lastRun = () => agent.runs().at(-1);

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    app = await launchWorkspace({ service, agent, env: english, settings: { customDomainPollMs: 400 } });
    await acceptPolicy(app);
    await signIn(app, token);
    await waitForView(app, "home");
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  it("talks an idea through and builds the proposed one", async () => {
    await app.click('[data-action="brainstorm"]');
    await waitForView(app, "brainstorm");
    assert.match(await textOf('[data-role="assistant"]'), /^Hi! Let's figure out your idea together\./);

    reply("Nice! Who will use it — you alone, or a group of friends?");
    await typeInto(app, "[data-brainstorm-input]", "  a plant diary  ");
    await app.click('[data-action="brainstorm-send"]');
    await waitFor(async () => (await count("[data-role]")) === 3, { what: "the coach's first answer" });
    assert.equal(await app.execute(shown("[data-brainstorm-candidate]")), false, "no idea before the hand-off");
    const first = lastRun();
    assert.match(first.stdin, /Founder: a plant diary\n/);
    assert.equal(first.args[first.args.indexOf("--allowedTools") + 1], "", "no tool is allowed");
    assert.match(first.args[first.args.indexOf("--disallowedTools") + 1], /^Read,Glob,Grep,LS,/);
    assert.equal(first.args[first.args.indexOf("--max-turns") + 1], "2");

    const idea = "A plant diary for friends who share watering reminders and photos of how their plants grow.";
    reply(`Here is the summary.\n\`\`\`json\n${JSON.stringify({ ideaReady: true, idea })}\n\`\`\`\nShall I build it?`);
    await typeInto(app, "[data-brainstorm-input]", "friends, with reminders");
    await app.click('[data-action="brainstorm-send"]');
    await waitFor(() => app.execute(shown("[data-brainstorm-candidate]")), { what: "the proposed idea" });
    assert.equal(await textOf("[data-candidate-idea]"), idea);
    assert.equal(await app.execute("return [...document.querySelectorAll('[data-role]')].at(-1).innerText;"), "Here is the summary.\n\nShall I build it?");

    agent.spec();
    await app.click('[data-action="brainstorm-build"]');
    await waitForView(app, "spec-review", 60000);
    const spec = agent.runs().find((run) => run.scenario === "spec");
    assert.ok(spec?.stdin.includes(idea), "the spec run carries the proposed idea");
    assert.equal(await app.execute("return window.__nirabTest.build.useBuildStore.getState().idea;"), idea);
  });

  it("answers a question from the product's status and refuses a code-like answer", async () => {
    const folder = path.join(app.profile.home, "NirabProjects", "plants-live");
    cpSync(path.join(productFixtures, "cafe"), folder, { recursive: true });
    const record = { id, idea: "A plant diary", projectDir: folder, createdAt: Date.now(), testStatus: "pass", reviewVerdict: "clean", deployUrl: liveUrl };
    await app.run(
      `const build = window.__nirabTest.build;
       build.useProjectsStore.getState().add(args[0]);
       build.useBuildStore.getState().openSaved(args[0]);`,
      record,
    );
    await waitForView(app, "done");
    await app.click('[data-action="assistant"]');
    await waitFor(() => app.execute(shown("[data-assistant]")), { what: "the assistant" });
    assert.ok((await count("[data-suggestion]")) >= 1);
    assert.equal(await textOf("[data-assistant-cost]"), "Each question spends a small amount of your Nirab account's AI usage.");

    reply('Sure: {"answer": "Your product is live and works. Tell me the change in the box below.", "next": "iterate"}');
    await typeInto(app, "[data-assistant-question]", "Is my product live?");
    await app.click('[data-action="assistant-ask"]');
    await waitFor(async () => (await count('[data-who="assistant"]')) === 1, { what: "the answer" });
    assert.equal(await textOf('[data-who="assistant"] [data-message-text]'), "Your product is live and works. Tell me the change in the box below.");
    assert.equal(await textOf('[data-who="assistant"] [data-next]'), "→ Next: tell Nirab the change");
    const asked = lastRun();
    assert.equal(asked.cwd, folder);
    assert.equal(asked.args[asked.args.indexOf("--allowedTools") + 1], "Read,Glob,Grep,LS");
    assert.match(asked.stdin, /Live: live\nAddress: https:\/\/plants-live\.nirab\.test/);
    assert.match(asked.stdin, /=== THEIR QUESTION ===\nIs my product live\?$/);

    reply('{"answer": "Open src/index.js and run npm install.", "next": "none"}');
    await typeInto(app, "[data-assistant-question]", "How do I fix it?");
    await app.click('[data-action="assistant-ask"]');
    await waitFor(async () => (await count('[data-who="assistant"]')) === 2, { what: "the second answer" });
    assert.equal(
      await app.execute("return [...document.querySelectorAll('[data-who=\"assistant\"] [data-message-text]')].at(-1).innerText;"),
      "I couldn't answer just now. Try again shortly; if it persists, write to Support.",
    );
    await app.click('[data-action="assistant-close"]');
  });

  it("connects a custom domain and follows it from pending to live", async () => {
    service.customDomain.script(id, ["pending_validation", "pending_validation", "active"]);
    await app.run("window.__nirabTest.screen.getState().set({ customDomainOpen: true });");
    await waitFor(() => app.execute('return document.querySelector("[data-custom-domain]")?.dataset.state === "idle";'), { what: "the empty panel" });

    await typeInto(app, "[data-domain-input]", "shop.nirab.app");
    await app.click('[data-action="domain-connect"]');
    assert.equal(await textOf("[data-domain-error]"), "Enter a valid domain (for example app.yourcompany.com)");

    await typeInto(app, "[data-domain-input]", "  Plants.Example.COM ");
    await app.click('[data-action="domain-connect"]');
    await waitFor(() => app.execute(shown("[data-domain-pending]")), { what: "the pending state" });
    assert.equal(service.customDomain.connected(id), "plants.example.com");
    assert.equal(await count("[data-dns-record]"), 2);
    assert.match(await textOf("[data-dns-record]"), /CNAME plants\.example\.com → cname\.hosting\.test/);

    await waitFor(() => app.execute(shown("[data-domain-active]")), { what: "the domain to go live", timeout: 20000 });
    assert.equal(await textOf("[data-domain-live]"), "https://plants.example.com");
    assert.ok(service.customDomain.reads(id) >= 3, "the panel polled until active");
    const reads = service.customDomain.reads(id);
    await new Promise((resolve) => setTimeout(resolve, 1200));
    assert.equal(service.customDomain.reads(id), reads, "no polling once live");
  });
});
