// A founder's first run on a machine without the coding agent, with the settings as shipped (no
// installer digest, so no install button): Build leads to the agent-missing view with the
// vendor's terminal command to copy and what to do after it, a way back to the idea, and the
// typed idea is still there after the application was closed to install the agent.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { makeProfile, waitFor } from "./harness.mjs";
import { acceptPolicy, fakeAgent, launchWorkspace, shown, signIn, typeInto, waitForView } from "./workspace_support.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_first_run_7a3c";
const idea = "A booking page for a neighbourhood barber: customers pick a free slot and get a reminder the day before.";
const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };

describe("the first run without the coding agent", () => {
  let service;
  let agent;
  let profile;
  let app;

  const launch = () => launchWorkspace({ service, agent, profile, agentOnPath: false, env: english });
  const ideaText = () => app.execute("return document.querySelector('[data-idea]')?.value ?? null;");
  const textOf = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.innerText ?? null;`);

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    profile = makeProfile("nirab-e2e-first-run-");
    app = await launch();
    await acceptPolicy(app);
    await signIn(app, token);
    await waitForView(app, "home");
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
    profile?.cleanup();
  });

  it("offers the terminal command to copy, says what comes after it, and leads back to the idea", async () => {
    await typeInto(app, "[data-idea]", idea);
    await app.click('[data-action="build"]');
    await waitForView(app, "no-claude", 30000);
    assert.equal(await textOf('[data-view="no-claude"] h1'), "Claude Code not found");
    assert.equal(await textOf("[data-install-command]"), "curl -fsSL https://claude.ai/install.sh | bash");
    assert.equal(await app.execute(shown('[data-action="install-agent"]')), false, "no install button without the installer's digest");
    assert.equal(await app.execute(shown('[data-action="copy-command"]')), true);
    assert.match(await textOf('[data-view="no-claude"]'), /When it has finished, come back and press “Try again”\./);

    assert.equal(await textOf('[data-action="agent-back"]'), "← Back to your idea");
    await app.click('[data-action="agent-back"]');
    await waitForView(app, "home");
    assert.equal(await ideaText(), idea);
    assert.equal(agent.runs().length, 0);
  });

  it("keeps the typed idea when the application is closed and opened again", async () => {
    await app.close();
    app = await launch();
    await waitForView(app, "home", 30000);
    await waitFor(async () => (await ideaText()) === idea, { what: `the idea after the restart (was ${JSON.stringify(await ideaText())})` });

    // It is the idea in hand, too: Build goes on with it.
    await app.click('[data-action="build"]');
    await waitForView(app, "no-claude", 30000);
    await app.click('[data-action="agent-back"]');
    await waitForView(app, "home");
    assert.equal(await ideaText(), idea);
  });
});
