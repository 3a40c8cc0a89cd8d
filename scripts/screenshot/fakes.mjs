// The stand-ins most workspace views launch with: the web service (signed in with `token`, the
// founder network on, so its entries are seen beside everything else) and the coding agent.
// `prepare` fills them with what the view shows before the window starts.

import { fakeAgent, workspaceEnv } from "../../tests/e2e/workspace_support.mjs";
import { startFakeService } from "../../tests/fakes/service/server.mjs";

export async function serviceAndAgent({ token, ecosystem = true, prepare = () => {} }) {
  const service = await startFakeService({ token, config: { managedAi: true, ecosystem } });
  const agent = fakeAgent();
  prepare(service, agent);
  return {
    settings: { serviceBaseUrl: service.url },
    env: workspaceEnv(agent),
    cleanup: async () => {
      await service.close();
      agent.cleanup();
    },
  };
}
