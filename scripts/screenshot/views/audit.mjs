// The repository audit: the entry under the idea box with a repository typed, the audit at work,
// a finished audit with its gates, lists, review and cost, and a failed one. The screens are put
// in their states through the audit store, with texts an audit of a small shop would give.

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, shown, signIn, typeInto, waitForView } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const audit = "const audit = window.__nirabTest.audit.useAuditStore;";

const result = {
  summary: "A small online shop for a bakery: customers browse the week's breads, order ahead and pick up in store.",
  stack: ["React", "Vite", "Supabase", "Tailwind CSS"],
  present: ["Product list and order form", "Sign-in with e-mail", "Two component tests", "A README with setup steps"],
  missing: ["Continuous integration", "Tests for the order flow", "Error tracking in production"],
  risks: ['A credential is committed in src/config.js: export const githubToken = "[redacted]";', "Row-level security is off on the orders table."],
  maturity: "mvp",
  gates: [
    { gate: "spec", status: "missing", note: "No product spec; the README describes setup only." },
    { gate: "architecture", status: "partial", note: "Pages are split, but one 900-line module holds all data access." },
    { gate: "tests", status: "partial", note: "Two component tests; the order flow is untested." },
    { gate: "review", status: "missing", note: "" },
    { gate: "observability", status: "present", note: "Errors are logged to a table and a weekly e-mail." },
  ],
};

// The audit screen stands in for the workspace, so it goes first; the entry needs AI access.
async function atHome(app) {
  await app.run(`${audit} audit.getState().reset();`);
  await acceptPolicy(app);
  if (!(await app.execute(shown("[data-idea]")))) await signIn(app, token);
  await waitForView(app, "home");
  await waitFor(() => app.execute(shown("[data-idea]")), { what: "the idea box" });
}

async function auditIn(app, state) {
  await atHome(app);
  await app.run(`${audit} audit.setState(args[0]);`, state);
  await waitFor(() => app.execute(shown(`[data-audit-status="${state.status}"]`)), { what: `the ${state.status} audit` });
}

export default [
  {
    name: "audit-entry",
    launch: () => serviceAndAgent({ token }),
    prepare: async (app) => {
      await atHome(app);
      if (!(await app.execute(shown("[data-audit-url]")))) await app.click('[data-action="audit-entry"]');
      await waitFor(() => app.execute(shown("[data-audit-url]")), { what: "the audit field" });
      await typeInto(app, "[data-audit-url]", "bakery-labs/shop-front");
    },
  },
  {
    name: "audit-auditing",
    launch: () => serviceAndAgent({ token }),
    prepare: (app) => auditIn(app, { status: "auditing", url: "https://github.com/bakery-labs/shop-front" }),
  },
  {
    name: "audit-done",
    launch: () => serviceAndAgent({ token }),
    prepare: (app) =>
      auditIn(app, {
        status: "done",
        url: "bakery-labs/shop-front",
        projectDir: "/home/founder/NirabProjects/bakery-labs-shop-front-k2x9",
        reportPath: "/home/founder/NirabProjects/bakery-labs-shop-front-k2x9/NIRAB-AUDIT.md",
        result,
        arch: "One React page per screen; Supabase for data.",
        review: { verdict: "issues", severity: "critical", summary: "The orders table lets any signed-in user read every order.", count: 2 },
        costUsd: 0.4375,
        error: null,
      }),
  },
  {
    name: "audit-error",
    launch: () => serviceAndAgent({ token }),
    prepare: (app) => auditIn(app, { status: "error", url: "bakery-labs/shop-front", error: "clone-failed" }),
  },
];
