// The account panel just after "Connect with browser": the waiting line and the address to copy,
// brought into view within the panel, against the stand-in web service and the recording opener
// (no browser comes up).

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, shown } from "../../../tests/e2e/workspace_support.mjs";
import { fakeOpenerEnv } from "../../../tests/fakes/desktop.mjs";
import { startFakeService } from "../../../tests/fakes/service/server.mjs";

async function withService() {
  const service = await startFakeService({ token: "tok-screenshot", config: { managedAi: true, ecosystem: true } });
  const logs = mkdtempSync(path.join(tmpdir(), "nirab-shot-opener-"));
  return {
    settings: { serviceBaseUrl: service.url },
    env: fakeOpenerEnv(path.join(logs, "opener.log")),
    cleanup: async () => {
      await service.close();
      rmSync(logs, { recursive: true, force: true });
    },
  };
}

export default [
  {
    name: "account-signin-waiting",
    launch: withService,
    prepare: async (app) => {
      await acceptPolicy(app);
      await app.run("window.__nirabTest.ui.getState().setAccountOpen(true);");
      await waitFor(() => app.execute(shown("[data-account-browser-connect]")), { what: "the signed-out panel" });
      // Pressed again in every variant, as a founder would: each press brings its result into view.
      await app.click("[data-account-browser-connect]");
      await waitFor(() => app.execute(shown("[data-account-signin-waiting]")), { what: "the waiting line" });
    },
  },
];
