// The home view as it comes up again after a restart in the stored language, with the idea kept
// and the type picker's label set in capitals: the capitals follow that language's rules from the
// first frame ("TYPE (OPTIONAL)" in English, "TÜR (İSTEĞE BAĞLI)" in Turkish).

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, shown, typeInto } from "../../../tests/e2e/workspace_support.mjs";

export default [
  {
    name: "home-after-restart",
    prepare: async (app) => {
      await acceptPolicy(app);
      if (!(await app.execute(shown("#project-type-label")))) {
        await typeInto(app, "[data-idea]", "An ordering app for neighbourhood cafés: guests order from their table.");
      }
      // The preferences of this variant are stored; the document comes up again with them.
      await app.reload();
      await waitFor(() => app.execute(shown("#project-type-label")), { what: "the type picker with the kept idea" });
    },
  },
];
