// The word that this computer cannot keep the product in a sandbox, on opening a finished product
// before anything ran: bubblewrap missing (the sandbox program names a file that is not there),
// and the system refusing it the namespaces (a stand-in for bwrap that says what bwrap says then).

import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, shown, signIn, waitForView } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const idea = "A booking page for a small yoga studio with class schedules and a waiting list.";

// The fakes, with `sandboxProgram` set to what `program(folder)` leaves in a folder of its own.
function withSandboxProgram(program) {
  return async () => {
    const folder = mkdtempSync(path.join(tmpdir(), "nirab-shot-sandbox-"));
    const fakes = await serviceAndAgent({ token });
    return {
      ...fakes,
      settings: { ...fakes.settings, sandboxProgram: program(folder) },
      cleanup: async () => {
        await fakes.cleanup();
        rmSync(folder, { recursive: true, force: true });
      },
    };
  };
}

const refusingBwrap = (folder) => {
  const file = path.join(folder, "bwrap");
  writeFileSync(file, "#!/bin/sh\necho 'bwrap: No permissions to create new namespace, likely because the kernel does not allow non-privileged user namespaces.' >&2\nexit 1\n");
  chmodSync(file, 0o755);
  return file;
};

async function openProduct(app, productId) {
  await acceptPolicy(app);
  await signIn(app, token);
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  await app.run(
    `const c = window.__nirabTest.changes;
     const record = { id: args[0], idea: args[1], projectDir: args[2], createdAt: Date.now(), testStatus: "pass", regressionSignal: "ok",
       reviewVerdict: "clean", costUsd: 2.1, deployUrl: "https://yoga-flow.nirab.app" };
     c.useProjectsStore.getState().add(record);
     c.useBuildStore.getState().openSaved(record);`,
    productId,
    idea,
    path.join(base, productId),
  );
  await waitForView(app, "done");
}

const noticeView = (name, program) => ({
  name,
  launch: withSandboxProgram(program),
  prepare: async (app) => {
    if (await app.execute(shown("[data-unsandboxed]"))) return;
    await openProduct(app, `shot-${name}`);
    await waitFor(() => app.execute(shown("[data-unsandboxed] [data-install-command]")), { what: "the no-sandbox word" });
  },
});

export default [
  noticeView("unsandboxed-missing", (folder) => path.join(folder, "no-such-bwrap")),
  noticeView("unsandboxed-refused", refusingBwrap),
];
