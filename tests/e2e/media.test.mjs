// The founder's own images and notes in the real window: brand images picked in the system's file
// dialog (answered from the keyboard) land in the product's public/assets and go to a change run;
// a screenshot picked outside the projects folder is marked and handed to the run as a saved
// image; a command sent from the phone starts a change run and is answered only then.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import { sleep, waitFor } from "./harness.mjs";
import { pngOf } from "./png.mjs";
import { acceptPolicy, fakeAgent, launchWorkspace, productFixtures, shown, signIn, typeInto, waitForView } from "./workspace_support.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const run = promisify(execFile);
const token = "nrb_live_media_7d21";
const id = "p-cafe-media";
const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };

const png = (width, height, colour) => pngOf(width, height, () => colour);

describe("the founder's own images and notes", () => {
  let service;
  let agent;
  let app;
  let folder;
  let pictures;
  let record;

  const visibleWindows = async () => {
    const found = await run("xdotool", ["search", "--onlyvisible", "--class", "."], { env: app.env }).catch(() => ({ stdout: "" }));
    return found.stdout.trim().split("\n").filter(Boolean);
  };

  // Picks one file in the system dialog the way a founder types it: the location field, the
  // path, Return.
  async function pickInDialog(before, file) {
    let dialog = null;
    await waitFor(
      async () => {
        dialog = (await visibleWindows()).find((window) => !before.includes(window)) ?? null;
        return dialog !== null;
      },
      { what: "the file dialog", timeout: 20000 },
    );
    await run("xdotool", ["windowfocus", "--sync", dialog], { env: app.env });
    await sleep(500);
    await run("xdotool", ["key", "ctrl+l"], { env: app.env });
    await sleep(300);
    await run("xdotool", ["type", "--delay", "20", file], { env: app.env });
    await sleep(500);
    await run("xdotool", ["key", "Return"], { env: app.env });
  }

  async function pickWith(selector, file) {
    const before = await visibleWindows();
    await app.click(selector);
    await pickInDialog(before, file);
  }

  const changeRuns = () => agent.runs().filter((one) => one.scenario?.startsWith("change"));

  // Back to the finished product once a change run was seen to start.
  async function backToDone() {
    await app.run("const s = window.__nirabTest.build.useBuildStore.getState(); s.cancelBuild(); s.openSaved(args[0]);", record);
    agent.killRuns();
    await waitForView(app, "done");
  }

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    agent.scenario("change", [["sleep", "120"]]);
    app = await launchWorkspace({ service, agent, env: english, settings: { phoneNotesPollMs: 400 } });
    await acceptPolicy(app);
    await signIn(app, token);

    folder = path.join(app.profile.home, "NirabProjects", "cafe-media");
    cpSync(path.join(productFixtures, "cafe"), folder, { recursive: true });
    mkdirSync(path.join(folder, "public/assets"), { recursive: true });
    writeFileSync(path.join(folder, "public/assets/photo.jpg"), "already here");
    pictures = path.join(app.profile.home, "Pictures");
    mkdirSync(pictures, { recursive: true });
    writeFileSync(path.join(pictures, "IMG_2024 (1).JPG"), png(4, 4, [200, 40, 40]));
    writeFileSync(path.join(pictures, "photo.jpg"), "jpeg bytes");
    writeFileSync(path.join(pictures, "Screenshot.png"), png(320, 200, [240, 240, 240]));

    record = { id, idea: "Orders from the café's tables", projectDir: folder, createdAt: Date.now(), testStatus: "pass", reviewVerdict: "clean" };
    await app.run(
      `const build = window.__nirabTest.build;
       build.useProjectsStore.getState().add(args[0]);
       build.useBuildStore.getState().openSaved(args[0]);`,
      record,
    );
    await waitForView(app, "done");
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  it("copies two picked images into public/assets under clean names and sends them to a change run", async () => {
    await app.click('[data-action="brand-assets"]');
    await waitFor(() => app.execute(shown('[data-brand-assets="idle"]')), { what: "the brand-asset panel" });
    await pickWith('[data-action="assets-pick"]', path.join(pictures, "IMG_2024 (1).JPG"));
    await waitFor(() => app.execute(shown('[data-asset="/assets/img-2024-1.jpg"]')), { what: "the first reference", timeout: 20000 });
    await pickWith('[data-action="assets-pick"]', path.join(pictures, "photo.jpg"));
    await waitFor(() => app.execute(shown('[data-asset="/assets/photo-2.jpg"]')), { what: "the photo reference", timeout: 20000 });

    assert.deepEqual(readdirSync(path.join(folder, "public/assets")).sort(), ["img-2024-1.jpg", "photo-2.jpg", "photo.jpg"]);
    assert.deepEqual(readFileSync(path.join(folder, "public/assets/img-2024-1.jpg")), readFileSync(path.join(pictures, "IMG_2024 (1).JPG")));
    assert.equal(readFileSync(path.join(folder, "public/assets/photo.jpg"), "utf8"), "already here", "the earlier file is kept");

    await typeInto(app, "[data-assets-description]", "The logo in the header, the photo on the menu card.");
    await app.click('[data-action="assets-apply"]');
    await waitFor(() => changeRuns().length === 1, { what: "the change run", timeout: 30000 });
    assert.equal(await app.execute(shown("[data-brand-assets]")), false, "the panel closed");
    assert.match(
      changeRuns()[0].stdin,
      /I added these images to public\/assets\/: \/assets\/img-2024-1\.jpg, \/assets\/photo-2\.jpg\. The logo in the header, the photo on the menu card\. Use exactly these paths/,
    );
    await backToDone();
  });

  it("marks a screenshot picked outside the projects folder and hands the saved image to the change run", async () => {
    await app.click('[data-action="annotate"]');
    await waitFor(() => app.execute(shown("[data-annotation-guide]")), { what: "the guide" });
    await pickWith('[data-action="annotate-pick"]', path.join(pictures, "Screenshot.png"));
    await waitFor(() => app.execute(shown('[data-annotation-editor="loaded"]')), { what: "the editor with the image", timeout: 20000 });
    assert.deepEqual(await app.execute("const c = document.querySelector('[data-annotation-canvas]'); return [c.width, c.height];"), [320, 200]);

    // Red, then blue, then red again: two note boxes, red first.
    const stroke = (pen, from, to) =>
      app.run(
        `document.querySelector('[data-pen="' + args[0] + '"]').click();
         const canvas = document.querySelector('[data-annotation-canvas]');
         const box = canvas.getBoundingClientRect();
         const at = (p) => ({ bubbles: true, clientX: box.left + p[0] * box.width, clientY: box.top + p[1] * box.height });
         canvas.dispatchEvent(new MouseEvent("mousedown", at(args[1])));
         canvas.dispatchEvent(new MouseEvent("mousemove", at([(args[1][0] + args[2][0]) / 2, (args[1][1] + args[2][1]) / 2])));
         canvas.dispatchEvent(new MouseEvent("mousemove", at(args[2])));
         canvas.dispatchEvent(new MouseEvent("mouseup", at(args[2])));`,
        pen,
        from,
        to,
      );
    await stroke("red", [0.1, 0.1], [0.3, 0.3]);
    await stroke("blue", [0.6, 0.6], [0.9, 0.8]);
    await stroke("red", [0.2, 0.7], [0.4, 0.9]);
    await waitFor(async () => (await app.execute("return [...document.querySelectorAll('[data-note]')].map((n) => n.dataset.note).join(',');")) === "red,blue", {
      what: "two note boxes",
    });
    assert.equal(await app.execute("return document.querySelector('[data-action=\"annotate-submit\"]').disabled;"), true, "notes are missing");
    await typeInto(app, '[data-note="red"]', "Make this title bigger");
    await typeInto(app, '[data-note="blue"]', "Move this button left");
    await app.click('[data-action="annotate-submit"]');

    await waitFor(() => changeRuns().length === 2, { what: "the change run", timeout: 30000 });
    const saved = path.join(folder, "nirab-annotation.png");
    assert.ok(existsSync(saved), "the marked image is in the product folder");
    const bytes = readFileSync(saved);
    assert.deepEqual([...bytes.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    assert.equal(bytes.readUInt32BE(16), 320);
    const stdin = changeRuns()[1].stdin;
    assert.match(stdin, /The spots I marked on the image \(a separate request per color\):\n- Red: Make this title bigger\n- Blue: Move this button left/);
    assert.ok(stdin.includes(saved), "the run is pointed at the saved image");
    await backToDone();
  });

  it("runs a command from the phone and answers it only once the change run started", async () => {
    service.messages.add(id, "note", "The prices look small on my phone");
    const command = service.messages.add(id, "command", "Make the order button green");
    await waitFor(() => changeRuns().length === 3, { what: "the command's change run", timeout: 30000 });
    assert.match(changeRuns()[2].stdin, /"Make the order button green"/);
    await waitFor(() => service.messages.replies.length === 1, { what: "the reply" });
    assert.deepEqual(service.messages.replies, [{ clientId: id, text: "sys:command" }]);
    assert.deepEqual(service.messages.read, [command]);
    const reads = service.calls("PATCH", "/api/messages");
    assert.equal(reads[0].headers["x-api-key"], token);

    // The listed note shows once the product is finished again; Done answers it as seen.
    await backToDone();
    await waitFor(() => app.execute(shown("[data-phone-inbox]")), { what: "the inbox card" });
    assert.match(await app.execute("return document.querySelector('[data-phone-inbox]').innerText;"), /1 note\(s\) from your phone[\s\S]*The prices look small on my phone/i);
    await app.run(`document.querySelector('[data-phone-inbox]').scrollIntoView({ block: "center" }); document.querySelector('[data-action="phone-note-dismiss"]').click();`);
    await waitFor(() => service.messages.replies.length === 2, { what: "the note's reply" });
    assert.deepEqual(service.messages.replies[1], { clientId: id, text: "sys:note" });
    assert.equal(changeRuns().length, 3, "the command is never run twice");
  });
});
