// The word that this computer cannot keep the product in a sandbox, on opening a finished product
// before anything ran: bubblewrap missing (the sandbox program names a file that is not there),
// the system refusing it the namespaces (a stand-in for bwrap that says what bwrap says then), and
// a program the runs need found on PATH only in a folder the sandbox hides (the coding agent kept
// among the home folder's secrets), and the check of those programs whose sandbox could not be
// made (bwrap's set-up failing as on a loaded machine), with its details open: no program named.

import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, fakesDir, shown, signIn, switchableSandbox, waitForView } from "../../../tests/e2e/workspace_support.mjs";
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

// A home folder of its own whose ~/.ssh holds the coding agent (the stand-in, handed over to):
// found and started outside, while the sandbox, which hides ~/.ssh, cannot start it.
async function withHiddenAgent() {
  const home = mkdtempSync(path.join(tmpdir(), "nirab-shot-home-"));
  const tools = path.join(home, ".ssh", "tools");
  mkdirSync(tools, { recursive: true });
  mkdirSync(path.join(home, "NirabProjects"));
  writeFileSync(path.join(tools, "claude"), `#!/bin/sh\nexec ${path.join(fakesDir, "claude")} "$@"\n`);
  chmodSync(path.join(tools, "claude"), 0o755);
  const fakes = await serviceAndAgent({ token });
  return {
    ...fakes,
    env: { ...fakes.env, HOME: home, PATH: `${tools}:${process.env.PATH}` },
    cleanup: async () => {
      await fakes.cleanup();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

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

const noticeView = (name, launch, selector) => ({
  name,
  launch,
  prepare: async (app) => {
    if (await app.execute(shown(selector))) return;
    await openProduct(app, `shot-${name}`);
    await waitFor(() => app.execute(shown(`${selector} [data-install-command]`)), { what: "the sandbox's word" });
  },
});

// A build stopped because its sandbox could not be made (bwrap's set-up failing on a busy
// machine), with the details opened: the founder's sentence, the way on, and bwrap's own words.
const startFailed = {
  name: "sandbox-start-failed",
  launch: () => serviceAndAgent({ token }),
  prepare: async (app) => {
    await acceptPolicy(app);
    await app.run(
      `const c = window.__nirabTest.changes;
       c.useBuildStore.setState({ status: "error", projectDir: "/home/founder/NirabProjects/yoga-flow", phaseMode: "build",
         spec: "# Yoga Flow", error: "the sandbox could not be made: bwrap: loopback: Failed RTM_NEWADDR: No child processes" });`,
    );
    await waitForView(app, "error");
    await app.run(`const toggle = document.querySelector('[data-action="errorDetails"]');
      if (toggle && toggle.getAttribute("aria-expanded") !== "true") toggle.click();`);
    await waitFor(() => app.execute(shown("[data-error-detail]")), { what: "the details" });
  },
};

const uncheckedPrograms = {
  name: "sandbox-unchecked",
  launch: withSandboxProgram((folder) => {
    const sandbox = switchableSandbox(folder);
    sandbox.fail();
    return sandbox.program;
  }),
  prepare: async (app) => {
    if (!(await app.execute(shown("[data-sandbox-unchecked-notice]")))) {
      await openProduct(app, "shot-sandbox-unchecked");
      await waitFor(() => app.execute(shown("[data-sandbox-unchecked-notice]")), { what: "the word that the sandbox could not be set up" });
    }
    if (!(await app.execute(shown("[data-sandbox-detail]")))) await app.click('[data-action="sandbox-details"]');
    await waitFor(() => app.execute(shown("[data-sandbox-detail]")), { what: "the details" });
  },
};

export default [
  startFailed,
  uncheckedPrograms,
  noticeView("unsandboxed-missing", withSandboxProgram((folder) => path.join(folder, "no-such-bwrap")), '[data-unsandboxed="missing"]'),
  noticeView("unsandboxed-refused", withSandboxProgram(refusingBwrap), '[data-unsandboxed="refused"]'),
  noticeView("sandbox-hidden-program", withHiddenAgent, "[data-sandbox-hidden]"),
];
