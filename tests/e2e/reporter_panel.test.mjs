// The reporter panel page in headless Chromium, served by the real edit server: marks from the
// parent window, the note it composes, and what it shows for each kind of answer.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { waitFor } from "./harness.mjs";
import { launchChromium, startEditServer } from "./web_edit_support.mjs";

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

// A parent page that frames the panel, records the messages the panel sends it, and has a second
// frame of its own that is not the panel's parent.
async function framedPanel(edit, { lang = "en", sid = "" } = {}) {
  const page = await browser.newPage();
  const src = `${edit.origin}/overlay?lang=${lang}&s=${sid}`;
  await page.setContent(
    `<iframe id="panel" src="${src}" style="width:360px;height:600px"></iframe>
     <iframe id="other" srcdoc="<p>other</p>"></iframe>
     <script>
       window.fromPanel = [];
       window.addEventListener("message", (event) => {
         if (event.source === document.getElementById("panel").contentWindow) window.fromPanel.push(event.data);
       });
       window.pick = (element) => document.getElementById("panel").contentWindow.postMessage({ type: "nirab-pick", element }, "*");
       window.say = (message) => document.getElementById("panel").contentWindow.postMessage(message, "*");
     </script>`,
  );
  const panel = await waitFor(() => page.frames().find((frame) => frame.url().startsWith(edit.origin)), { what: "the panel frame" });
  await panel.waitForSelector("#send");
  return { page, panel };
}

async function statusLine(panel) {
  return panel.textContent("#s");
}

test("the worked example's note is sent byte for byte and an accepted note clears the form", async () => {
  const edit = await startEditServer();
  try {
    const sid = await edit.openPanel("/home/f/NirabProjects/shop");
    const { page, panel } = await framedPanel(edit, { sid });
    assert.equal(await panel.isVisible("#mk"), true);
    assert.equal(await panel.textContent("#mk"), "🖍 Start marking");

    await panel.click("#mk");
    assert.equal(await panel.textContent("#mk"), "⏹ Stop marking");
    await page.evaluate(() => window.pick({ tag: "button", selector: "#cta", text: "Sign up" }));
    await panel.waitForSelector("#marks .mark");
    // The mark shows what it adds to the note, as the note carries it.
    assert.equal(await panel.textContent("#marks .mark .ml"), "Mark 1 (<button> #cta, text: Sign up)");
    assert.equal(await panel.evaluate(() => document.activeElement === document.querySelector("#marks .mark textarea")), true);
    assert.equal(await panel.getAttribute("#marks .mark textarea", "placeholder"), "What should happen to this element?");

    await panel.fill("#marks .mark textarea", "bigger");
    await panel.fill("#general", "Make it blue");
    await panel.click("#send");
    assert.equal(await statusLine(panel), "Sending...");
    assert.equal(await panel.isDisabled("#send"), true);

    const note = await edit.nextNote();
    assert.equal(note.note, "Make it blue\nMarked elements (on the live product):\n- Mark 1 (<button> #cta, text: Sign up): bigger");
    assert.equal(note.project, "/home/f/NirabProjects/shop");
    edit.ack(note.id, "accepted");

    await waitFor(async () => (await statusLine(panel)) === "Sent. See progress on the desktop.", { what: "the accepted text" });
    assert.equal(await panel.locator("#marks .mark").count(), 0);
    assert.equal(await panel.inputValue("#general"), "");
    assert.equal(await panel.textContent("#mk"), "🖍 Start marking");
    assert.equal(await panel.isEnabled("#send"), true);
    assert.deepEqual(await page.evaluate(() => window.fromPanel), [
      { type: "nirab-active", on: true },
      { type: "nirab-active", on: false },
    ]);
  } finally {
    await edit.stop();
  }
});

test("marks come only from the parent, are escaped when shown and sanitised in the note", async () => {
  const edit = await startEditServer();
  try {
    const sid = await edit.openPanel("/p");
    const { page, panel } = await framedPanel(edit, { sid });

    // From another window, or without an element: ignored.
    await page.evaluate(() => {
      const other = document.getElementById("other").contentWindow;
      other.eval(`parent.frames[0].postMessage(${JSON.stringify({ type: "nirab-pick", element: { tag: "a" } })}, "*")`);
      window.say({ type: "nirab-pick" });
      window.say({ type: "nirab-pick", element: "button" });
    });
    await page.waitForTimeout(300);
    assert.equal(await panel.locator("#marks .mark").count(), 0);

    const longText = "x".repeat(100);
    // A selector as long as a note carries (120 characters) is shown whole, not cut to a tag.
    const longSelector = `main > ${"div.card ".repeat(20)}`.slice(0, 130);
    await page.evaluate(([text, selector]) => {
      window.pick({ tag: "img src=x onerror=window.__owned=1", selector: "#a", text: "<b>bold</b> & more" });
      window.pick({ tag: "p", selector: "main >\n p.lead\t:nth-of-type(2)", text });
      window.pick({ tag: "a", selector, text: "" });
    }, [longText, longSelector]);
    await waitFor(async () => (await panel.locator("#marks .mark").count()) === 3, { what: "three marks" });
    const labels = await panel.locator("#marks .mark .ml").allTextContents();
    assert.equal(labels[0], "Mark 1 (<img src=x onerror=window.__owned=1> #a, text: <b>bold</b> & more)");
    assert.equal(labels[1], `Mark 2 (<p> main > p.lead :nth-of-type(2), text: ${"x".repeat(40)})`);
    assert.equal(labels[2], `Mark 3 (<a> ${longSelector.slice(0, 120)})`);
    assert.equal(await panel.locator("#marks img, #marks b").count(), 0, "element fields never become markup");

    // The first mark has no note: only mark 2 goes, numbered 2; its selector becomes one line.
    await panel.locator("#marks .mark textarea").nth(1).fill("  make\nthis   red  ");
    await panel.locator("#marks .mark textarea").nth(2).fill("link it");
    await panel.click("#send");
    const note = await edit.nextNote();
    // Each line of the note is the mark as it was shown, then its note.
    assert.equal(note.note, `Marked elements (on the live product):\n- ${labels[1]}: make this red\n- ${labels[2]}: link it`);
    assert.equal(labels[1], `Mark 2 (<p> main > p.lead :nth-of-type(2), text: ${"x".repeat(40)})`);
    edit.ack(note.id, "duplicate");
    await waitFor(async () => (await statusLine(panel)).startsWith("Already got this one"), { what: "the duplicate text" });
    assert.equal(await panel.locator("#marks .mark").count(), 0);

    // Hidden from the product page: marking goes off, and nothing is sent back.
    await panel.click("#mk");
    const sentBefore = (await page.evaluate(() => window.fromPanel)).length;
    await page.evaluate(() => window.say({ type: "nirab-panel-hidden" }));
    await waitFor(async () => (await panel.textContent("#mk")) === "🖍 Start marking", { what: "marking off" });
    await page.waitForTimeout(200);
    assert.equal((await page.evaluate(() => window.fromPanel)).length, sentBefore);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  } finally {
    await edit.stop();
  }
});

test("opened in a plain tab the panel is a note form without marking", async () => {
  const edit = await startEditServer();
  try {
    const sid = await edit.openPanel("/p");
    const page = await browser.newPage();
    await page.goto(`${edit.origin}/overlay?s=${sid}`);
    assert.equal(await page.textContent("h1"), "Nirab — Düzelt");
    assert.equal(await page.isVisible("#mk"), false);
    assert.equal(await page.isVisible("#hint"), false);

    await page.click("#send");
    assert.equal(await page.textContent("#s"), "Bir işaret+not ya da genel not gir.");
    await page.fill("#general", "  Başlığı büyüt  ");
    await page.click("#send");
    const note = await edit.nextNote();
    assert.equal(note.note, "Başlığı büyüt");
    edit.ack(note.id, "accepted");
    await waitFor(async () => (await page.textContent("#s")) === "Gönderildi. Masaüstünde ilerlemeyi gör.", { what: "the Turkish accepted text" });
  } finally {
    await edit.stop();
  }
});

test("a refusal keeps the note, a text answer shows its status, and a stopped server reads offline", async () => {
  const edit = await startEditServer();
  // A stand-in in front of the real page whose /edit answers like the server's route miss.
  const front = http.createServer(async (request, response) => {
    if (request.method === "GET") {
      const page = await (await fetch(`${edit.origin}${request.url}`)).text();
      response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      return response.end(page);
    }
    request.resume();
    response.writeHead(404, { "content-type": "text/plain; charset=UTF-8" });
    response.end("not found");
  });
  await new Promise((resolve) => front.listen(0, "127.0.0.1", resolve));
  try {
    const sid = await edit.openPanel("/p");
    const { page, panel } = await framedPanel(edit, { sid });
    await page.evaluate(() => window.pick({ tag: "h1", selector: "#title", text: "Shop" }));
    await panel.waitForSelector("#marks .mark");
    await panel.fill("#marks .mark textarea", "bigger");
    await panel.fill("#general", "Make it blue");

    await panel.click("#send");
    const note = await edit.nextNote();
    edit.ack(note.id, "busy");
    await waitFor(async () => (await statusLine(panel)) === "Nirab is busy with another job — send this again when it's done.", { what: "the busy text" });
    assert.equal(await panel.inputValue("#general"), "Make it blue");
    assert.equal(await panel.inputValue("#marks .mark textarea"), "bigger");
    assert.equal(await panel.isEnabled("#send"), true);

    const plain = await browser.newPage();
    await plain.goto(`http://127.0.0.1:${front.address().port}/overlay?lang=en&s=${sid}`);
    await plain.fill("#general", "hello");
    await plain.click("#send");
    await waitFor(async () => (await plain.textContent("#s")) === "Couldn't send (404)", { what: "the failed text" });

    await edit.stop();
    await panel.click("#send");
    await waitFor(async () => (await statusLine(panel)) === "Couldn't reach the Nirab app — make sure it's still open, then send again.", { what: "the offline text" });
    assert.equal(await panel.isEnabled("#send"), true);
    assert.equal(await panel.inputValue("#general"), "Make it blue");
  } finally {
    await edit.stop();
    await new Promise((resolve) => front.close(resolve));
  }
});
