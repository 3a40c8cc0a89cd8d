// The update banner over the root view, offered by the stand-in update server: the offer itself,
// and the Linux terminal panel shown when the installation cannot replace itself.

import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { defaultVariants } from "../variants.mjs";

// The banner shares the bottom of the window with the preferences bar: the default variants hold
// the largest type too.
const variants = defaultVariants;

const fakeServer = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../tests/fakes/update-server.mjs");

async function offeringServer() {
  const { makeSigningKey, startUpdateServer } = await import(fakeServer);
  const key = makeSigningKey();
  const server = await startUpdateServer({ mode: "valid", version: "0.9.0", payload: Buffer.from("#!/bin/sh\n"), key });
  return {
    settings: {
      updateEndpointBase: server.endpointBase,
      updatePublicKey: key.publicKey,
      updateDownloadUrl: "https://updates.nirab.app/nirab/download/latest-amd64.deb",
    },
    // Not a self-contained image: installing fails and the manual path shows.
    env: { APPIMAGE: null, APPDIR: null },
    cleanup: async () => {
      await server.close();
      key.cleanup();
    },
  };
}

const bannerIn = (phase) => `return document.querySelector('[data-update-banner="${phase}"]') !== null;`;

export default existsSync(fakeServer)
  ? [
      {
        name: "update-banner",
        launch: offeringServer,
        variants,
        prepare: async (app) => waitFor(() => app.execute(bannerIn("idle")), { what: "the update banner" }),
      },
      {
        name: "update-manual",
        launch: offeringServer,
        variants,
        prepare: async (app) => {
          // Each variant starts from a fresh document, so the offer is made and refused anew.
          await app.reload();
          await waitFor(() => app.execute(bannerIn("idle")), { what: "the update banner" });
          await app.click("[data-update-banner] button");
          await waitFor(() => app.execute(bannerIn("linux")), { what: "the terminal panel" });
        },
      },
    ]
  : [];
