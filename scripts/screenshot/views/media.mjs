// The founder's own images and notes on a finished product: the brand-asset panel with two
// copied images, the annotator with two coloured marks and their notes, and the inbox of notes
// from the phone.

import { mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { pngOf } from "../../../tests/e2e/png.mjs";
import { acceptPolicy, fakeAgent, shown, workspaceEnv } from "../../../tests/e2e/workspace_support.mjs";

const hooks = "const build = window.__nirabTest.build; const store = build.useBuildStore; const screen = window.__nirabTest.screen; const media = window.__nirabTest.media;";

// A light page with a header band and a button, as a screenshot of the product would be.
function screenshotPng(width, height) {
  return pngOf(width, height, (x, y) => {
    if (y < height * 0.18) return [52, 64, 84];
    if (x > width * 0.38 && x < width * 0.62 && y > height * 0.55 && y < height * 0.68) return [230, 120, 40];
    return [246, 246, 242];
  });
}

const pictures = path.join(tmpdir(), "nirab-shot-pictures");

async function withAgent() {
  mkdirSync(pictures, { recursive: true });
  writeFileSync(path.join(pictures, "Screenshot.png"), screenshotPng(640, 400));
  writeFileSync(path.join(pictures, "Müşteri Logo.PNG"), screenshotPng(8, 8));
  writeFileSync(path.join(pictures, "IMG_2024 (1).JPG"), "jpeg");
  const agent = fakeAgent();
  return { env: workspaceEnv(agent), cleanup: async () => agent.cleanup() };
}

async function openProduct(app) {
  await acceptPolicy(app);
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  await app.run("await window.__NIRAB__.invoke('fs.mkdir', { path: args[0], recursive: true });", path.join(base, "kafe-siparis"));
  await app.run(
    `${hooks}
     screen.getState().set({ openPanel: null });
     const record = { id: "shot-media", idea: "Kafe Sipariş", projectDir: args[0], createdAt: Date.now(), testStatus: "pass",
       regressionSignal: "ok", reviewVerdict: "clean", costUsd: 1.2 };
     if (store.getState().currentProjectId !== record.id) {
       build.useProjectsStore.getState().add(record);
       store.getState().openSaved(record);
     }`,
    path.join(base, "kafe-siparis"),
  );
  await waitFor(() => app.execute(shown("[data-action=brand-assets]")), { what: "the Product tab" });
}

export default [
  {
    name: "media-brand-assets",
    launch: withAgent,
    prepare: async (app) => {
      await openProduct(app);
      await app.run(`${hooks} media.scriptPicks(args[0]); screen.getState().set({ openPanel: "brandAssets" });`, [
        path.join(pictures, "Müşteri Logo.PNG"),
        path.join(pictures, "IMG_2024 (1).JPG"),
      ]);
      await waitFor(() => app.execute(shown("[data-action=assets-pick]")), { what: "the panel" });
      await app.run(`document.querySelector("[data-action=assets-pick]").click();`);
      await waitFor(() => app.execute(shown("[data-assets-list]")), { what: "the copied images" });
    },
  },
  {
    name: "media-annotation-editor",
    launch: withAgent,
    prepare: async (app) => {
      await openProduct(app);
      await app.run(`${hooks} media.scriptPicks(args[0]); screen.getState().set({ openPanel: "annotation" });`, [path.join(pictures, "Screenshot.png")]);
      await waitFor(() => app.execute(shown("[data-action=annotate-pick]")), { what: "the guide" });
      await app.run(`document.querySelector("[data-action=annotate-pick]").click();`);
      await waitFor(() => app.execute(shown('[data-annotation-editor="loaded"]')), { what: "the editor" });
      const ring = (cx, cy, rx, ry) => Array.from({ length: 40 }, (_, i) => [cx + rx * Math.cos((i / 39) * 2 * Math.PI), cy + ry * Math.sin((i / 39) * 2 * Math.PI)]);
      for (const [pen, points] of [
        ["red", ring(0.5, 0.615, 0.16, 0.1)],
        ["blue", ring(0.2, 0.09, 0.14, 0.07)],
      ]) {
        await app.run(`document.querySelector('[data-pen="' + args[0] + '"]').click();`, pen);
        await app.run(
          `const canvas = document.querySelector('[data-annotation-canvas]');
           const box = canvas.getBoundingClientRect();
           const at = (p) => ({ bubbles: true, clientX: box.left + p[0] * box.width, clientY: box.top + p[1] * box.height });
           canvas.dispatchEvent(new MouseEvent("mousedown", at(args[0][0])));
           for (const p of args[0].slice(1)) canvas.dispatchEvent(new MouseEvent("mousemove", at(p)));
           canvas.dispatchEvent(new MouseEvent("mouseup", at(args[0][args[0].length - 1])));`,
          points,
        );
      }
      await waitFor(() => app.execute("return document.querySelectorAll('[data-note]').length === 2;"), { what: "two notes" });
      await app.run(
        `const type = (selector, text) => {
           const field = document.querySelector(selector);
           Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set.call(field, text);
           field.dispatchEvent(new Event("input", { bubbles: true }));
         };
         type('[data-note="red"]', document.documentElement.lang === "tr" ? "Bu butonu ortala ve koyulaştır" : "Center this button and make it darker");`,
      );
    },
  },
  {
    name: "media-phone-inbox",
    launch: withAgent,
    reveal: "[data-phone-inbox]",
    prepare: async (app, variant) => {
      await openProduct(app);
      const tr = variant.locale === "tr";
      await app.run(`${hooks} media.usePhoneInbox.setState({ messages: args[0] });`, [
        { id: "m1", kind: "note", text: tr ? "Fiyatlar telefonda çok küçük görünüyor" : "The prices look small on my phone" },
        { id: "m2", kind: "note", text: tr ? "Menüye tatlılar bölümü ekle" : "Add a desserts section to the menu" },
      ]);
      await waitFor(() => app.execute(shown("[data-phone-inbox]")), { what: "the inbox" });
    },
  },
];
