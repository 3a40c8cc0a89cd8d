// The page's local storage holds the preferences and the projects list; a write made just before
// the application exits must be there at the next start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launchApp, makeProfile } from "./harness.mjs";

test("a local-storage write made just before exit is there after a restart", async () => {
  const profile = makeProfile();
  try {
    for (let round = 1; round <= 3; round++) {
      const app = await launchApp({ profile });
      if (round > 1) assert.equal(await app.execute("return localStorage.getItem('nirab.check')"), String(round - 1));
      await app.execute(`localStorage.setItem('nirab.check', '${round}'); return true`);
      await app.close(); // SIGTERM at once, the orderly exit a closed window takes too
    }
  } finally {
    profile.cleanup();
  }
});
