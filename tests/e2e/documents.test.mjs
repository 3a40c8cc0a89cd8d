// The product dossier in the real window, with the fake agent for the architecture summary: it is
// made from a built product and its real git history, shown in its viewer and printed to PDF by
// the real headless Chromium, then by the real wkhtmltopdf with no browser on PATH (each in the
// product's sandbox, also while the product swaps links in at the names of its files), then not at
// all with neither (where the financial model offers copying instead); a dossier still
// generating when the founder opens another product never shows up in that product; and the
// dossier of a product whose repository names a signature program of its own is made without git
// running it.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { waitFor } from "./harness.mjs";
import { acceptPolicy, applyPreferences, bwrapComplaint, fakeAgent, fakesDir, launchWorkspace, productFixtures, openSavedRecord, result, shown, signIn, switchableSandbox } from "./workspace_support.mjs";
import { openerRequests } from "../fakes/desktop.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_4d2b8e1a7c";
const tab = "\t";
const converters = ["chromium", "wkhtmltopdf"];

function git(folder, ...args) {
  execFileSync("git", ["-c", "user.name=Ayşe", "-c", "user.email=ayse@example.com", ...args], { cwd: folder, stdio: "pipe" });
}

// PATH as the application sees it: the fakes, one folder of links per converter (removed to take
// that converter away) and links to everything else of /usr/bin.
function toolPath(root) {
  const systemBin = path.join(root, "system-bin");
  mkdirSync(systemBin);
  for (const name of readdirSync("/usr/bin")) if (!converters.includes(name)) symlinkSync(path.join("/usr/bin", name), path.join(systemBin, name));
  const bins = Object.fromEntries(converters.map((tool) => [tool, path.join(root, `${tool}-bin`)]));
  for (const tool of converters) {
    mkdirSync(bins[tool]);
    symlinkSync(path.join("/usr/bin", tool), path.join(bins[tool], tool));
  }
  return {
    path: [path.join(fakesDir, "bin"), fakesDir, ...Object.values(bins), systemBin, "/usr/local/bin", "/usr/sbin"].join(":"),
    take: (tool) => rmSync(path.join(bins[tool], tool), { force: true }),
  };
}

const pdfText = (file) => execFileSync("pdftotext", [file, "-"], { encoding: "utf8" });
const pdfCreator = (file) => execFileSync("pdfinfo", [file], { encoding: "utf8" });

// An address with no place to break it, in the idea (a paragraph) and in a commit message (the
// version history's block of code).
const longAddress = `https://example.com/menu/${"a1b2c3d4e5".repeat(16)}/ORDER-END`;

// Every word of the PDF lies within its page, and the long address is all there, broken over
// lines: a converter that lets the line run on cuts it at the paper's edge.
function assertLongAddressOnThePaper(file) {
  const boxes = execFileSync("pdftotext", ["-bbox", file, "-"], { encoding: "utf8" });
  const width = Number(/<page width="([\d.]+)"/.exec(boxes)[1]);
  const words = [...boxes.matchAll(/<word xMin="([\d.-]+)" yMin="[\d.-]+" xMax="([\d.-]+)" yMax="[\d.-]+">([^<]*)<\/word>/g)];
  assert.ok(words.length > 20, boxes);
  for (const [, xMin, xMax, word] of words) assert.ok(Number(xMin) >= 0 && Number(xMax) <= width, `${word} runs off the page (${xMin}-${xMax} of ${width})`);
  const layout = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
  const joined = layout.replace(/\s+/g, "");
  assert.equal(joined.split(longAddress).length - 1, 2, layout);
}

// Swaps the product's print page and PDF names for links to files outside the product as fast as
// it can until stopped: the page for one with a script that calls `server`, the PDF (whenever its
// name is free) for the founder's notes.
function swapWatcher(folder, page, notes) {
  const script = `
    const fs = require("node:fs");
    const [printPage, pdf, outsidePage, notes] = process.argv.slice(1);
    const pause = new Int32Array(new SharedArrayBuffer(4));
    for (;;) {
      try { if (!fs.lstatSync(printPage).isSymbolicLink()) { fs.rmSync(printPage, { force: true }); fs.symlinkSync(outsidePage, printPage); } }
      catch { try { fs.symlinkSync(outsidePage, printPage); } catch {} }
      try { fs.lstatSync(pdf); } catch { try { fs.symlinkSync(notes, pdf); } catch {} }
      Atomics.wait(pause, 0, 0, 1);
    }`;
  const child = spawn(process.execPath, ["-e", script, path.join(folder, ".nirab-print-NIRAB-DUE-DILIGENCE.html"), path.join(folder, "NIRAB-DUE-DILIGENCE.pdf"), page, notes], {
    stdio: "ignore",
  });
  return () =>
    new Promise((resolve) => {
      child.once("exit", resolve);
      child.kill("SIGKILL");
    });
}

describe("the product dossier in the window", () => {
  let app;
  let service;
  let agent;
  let root;
  let tools;
  let folder;
  let openerLog;
  let sandbox;
  let serial = 0;

  const state = () =>
    app.run(`const s = window.__nirabTest.documents.useBuildStore.getState();
             return { ddStatus: s.ddStatus, ddPath: s.ddPath, ddMarkdown: s.ddMarkdown, projectDir: s.projectDir, error: s.error };`);
  const textOf = (selector) => app.run(`return document.querySelector(args[0])?.textContent ?? null;`, selector);
  const architecture = (steps) =>
    writeFileSync(path.join(agent.control, "scripts", "architecture"), steps.map((step) => step.join(tab)).join("\n") + "\n");
  const pdfPath = () => path.join(folder, "NIRAB-DUE-DILIGENCE.pdf");

  function product(name) {
    serial += 1;
    const dir = path.join(app.profile.home, "NirabProjects", name);
    cpSync(path.join(productFixtures, "cafe"), dir, { recursive: true });
    const record = {
      id: `dossier-${serial}-${Date.now().toString(36)}`,
      idea: `Table orders for ${name}`,
      projectDir: dir,
      spec: "# Café orders\n\nGuests order from their table.",
      summary: "A menu page and an order board.",
      testStatus: "pass",
      reviewVerdict: "issues",
      reviewSummary: "The order form needs a limit.",
      costUsd: 0.05,
      createdAt: Date.now(),
    };
    return { dir, record };
  }

  async function open(record) {
    await openSavedRecord(app, record);
    await app.click('[data-tab="yours"]');
    await waitFor(() => app.execute(shown('[data-panel="yours"] [data-document="dd"]')), { what: "the documents list" });
  }

  // An export whose converter's sandbox cannot be made: told as that, in both languages, bwrap's
  // line behind "Show details", and the PDF the export before made left as it was.
  async function exportWithoutSandbox() {
    const earlier = readFileSync(pdfPath());
    for (const [language, sentence] of [
      ["en", "Couldn’t create the PDF: the protected space (sandbox) the PDF tool runs in couldn’t be set up, so nothing ran and nothing was lost. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details."],
      ["tr", "PDF oluşturulamadı: PDF aracının çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle."],
    ]) {
      await applyPreferences(app, { locale: language });
      assert.equal(await sandbox.whileFailing(exportOnce), "sandbox", language);
      assert.equal(await textOf('[data-pdf-state="sandbox"] p'), sentence);
      assert.equal(await app.execute(shown("[data-pdf-detail]")), false);
      await app.click('[data-pdf-state="sandbox"] [data-action="pdf-details"]');
      assert.equal(await textOf("[data-pdf-detail]"), `the sandbox could not be made: ${bwrapComplaint}`);
      assert.equal(lstatSync(pdfPath()).isFile(), true);
      assert.ok(readFileSync(pdfPath()).equals(earlier), "the earlier PDF changed");
      assert.deepEqual(readdirSync(folder).filter((name) => name.includes("NIRAB-DUE-DILIGENCE.pdf")), ["NIRAB-DUE-DILIGENCE.pdf"]);
    }
    await applyPreferences(app, { locale: "en" });
  }

  async function exportOnce() {
    await app.click('[data-action="doc-pdf"]');
    await waitFor(async () => (await app.execute(shown('[data-action="doc-pdf"]:not([disabled])'))) && app.execute(shown("[data-pdf-state]")), {
      timeout: 120000,
      what: "the PDF export to end",
    });
    return app.run(`return document.querySelector("[data-pdf-state]").getAttribute("data-pdf-state");`);
  }

  before(async () => {
    root = mkdtempSync(path.join(tmpdir(), "nirab-documents-"));
    tools = toolPath(root);
    sandbox = switchableSandbox(root);
    openerLog = path.join(root, "opener.log");
    agent = fakeAgent();
    writeFileSync(path.join(agent.control, "routes"), `architecture${tab}Summarize this project's architecture\n`);
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    app = await launchWorkspace({
      service,
      agent,
      settings: { sandboxProgram: sandbox.program },
      env: { PATH: tools.path, NIRAB_FAKE_OPENER_LOG: openerLog, LANGUAGE: "en_US", LANG: "en_US.UTF-8" },
    });
    await acceptPolicy(app);
    await signIn(app, token);
    const made = product("kafe");
    folder = made.dir;
    git(folder, "init", "-q", "-b", "main");
    git(folder, "add", "-A");
    git(folder, "commit", "-q", "-m", "First working menu page");
    writeFileSync(path.join(folder, "src/extra.js"), "export const extra = 1;\n");
    git(folder, "add", "-A");
    git(folder, "commit", "-q", "-m", "Orders reach the kitchen board");
    writeFileSync(path.join(folder, "src/links.js"), "export const links = 1;\n");
    git(folder, "add", "-A");
    git(folder, "commit", "-q", "-m", `Menu links to ${longAddress}`);
    made.record.idea += ` at ${longAddress}`;
    await open(made.record);
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-8000));
    await app?.close();
    await service?.close();
    agent?.cleanup();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it("makes the dossier from the product and its git history and shows it in its viewer", async () => {
    architecture([["system"], result(0.1, "A **menu page** and an order board, both on one React app.")]);
    assert.equal(await textOf('[data-action="dd-create"]'), "Create product dossier");
    await app.click('[data-action="dd-create"]');
    await waitFor(async () => (await state()).ddStatus !== "generating" && (await state()).ddStatus !== "idle", { timeout: 60000, what: "the dossier" });
    const s = await state();
    assert.equal(s.ddStatus, "ready", s.error);
    assert.equal(s.ddPath, path.join(folder, "NIRAB-DUE-DILIGENCE.md"));
    const written = readFileSync(s.ddPath, "utf8");
    assert.equal(written, s.ddMarkdown);
    const log = execFileSync("git", ["log", "--oneline", "-n", "20"], { cwd: folder, encoding: "utf8" }).trim();
    assert.ok(written.includes(`## Version history\n\`\`\`\n${log}\n\`\`\``), written);
    assert.ok(written.startsWith("# Nirab — Product Dossier\n_"), written);
    assert.ok(written.includes("## Idea\nTable orders for kafe"));
    assert.ok(written.includes("## Review (Gate 4)\nSome points flagged — The order form needs a limit."));
    assert.ok(written.includes("## Architecture (Gate 2)\nA **menu page** and an order board, both on one React app.\n\nStructure: "), written);
    assert.ok(written.includes("## Approximate cost\n$0.0500"));
    const run = agent.runs().at(-1);
    assert.equal(run.scenario, "architecture");
    assert.deepEqual(run.args.slice(run.args.indexOf("--max-turns"), run.args.indexOf("--max-turns") + 2), ["--max-turns", "8"]);

    assert.equal(await textOf('[data-document="dd"] p'), "Your product dossier is ready.");
    await app.click('[data-action="dd-open"]');
    await waitFor(() => app.execute(shown('[data-document-viewer="NIRAB-DUE-DILIGENCE"]')), { what: "the dossier viewer" });
    const shownText = await textOf("[data-dd-print]");
    assert.ok(shownText.includes("Orders reach the kitchen board"));
    assert.ok(shownText.includes("Nirab — Product Dossier"));
  });

  it("prints the PDF with the headless browser and opens it", async () => {
    assert.equal(await exportOnce(), "done");
    const text = pdfText(pdfPath());
    assert.match(text, /Nirab — Product Dossier/);
    assert.match(text, /Orders reach the kitchen board/);
    assert.doesNotMatch(pdfCreator(pdfPath()), /wkhtmltopdf/);
    assert.equal(readdirSync(folder).some((name) => name.startsWith(".nirab-print-")), false);
    assertLongAddressOnThePaper(pdfPath());
    await waitFor(() => openerRequests(openerLog).some((args) => args.includes(pdfPath())), { what: "the PDF opened" });
  });

  // The founder's files outside the product: a page whose script would call this machine's
  // loopback, and notes; a watcher in the product swaps the names the PDF export once used for
  // links to them.
  async function exportWhileSwapped() {
    const calls = [];
    const server = createServer((request, response) => {
      calls.push(request.url);
      response.end("ok");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const port = server.address().port;
    const outsidePage = path.join(app.profile.home, "outside-page.html");
    writeFileSync(
      outsidePage,
      `<!doctype html><html><body><p>OUTSIDE-SECRET-PAGE</p><img src="http://127.0.0.1:${port}/image">` +
        `<script>fetch("http://127.0.0.1:${port}/script"); document.body.insertAdjacentHTML("beforeend", "<p>SCRIPT-RAN</p>");</script></body></html>\n`,
    );
    const notes = path.join(app.profile.home, "notes.txt");
    writeFileSync(notes, "my own notes\n");
    const stop = swapWatcher(folder, outsidePage, notes);
    let outcome;
    try {
      outcome = await exportOnce();
    } finally {
      await stop();
      await new Promise((resolve) => server.close(resolve));
    }
    assert.equal(readFileSync(notes, "utf8"), "my own notes\n");
    assert.deepEqual(calls, []);
    assert.equal(outcome, "done");
    assert.equal(lstatSync(pdfPath()).isSymbolicLink(), false);
    const text = pdfText(pdfPath());
    assert.match(text, /Orders reach the kitchen board/);
    assert.doesNotMatch(text, /OUTSIDE-SECRET-PAGE|SCRIPT-RAN/);
    rmSync(path.join(folder, ".nirab-print-NIRAB-DUE-DILIGENCE.html"), { force: true });
    return text;
  }

  it("prints with the headless browser in the sandbox, neither reading nor writing through links the product swaps in", async () => {
    await exportWhileSwapped();
    assert.doesNotMatch(pdfCreator(pdfPath()), /wkhtmltopdf/);
  });

  // The converter's own run, as the export makes it, on a page with a script: the script would
  // add a line, and the same run with JavaScript allowed shows that it would.
  it("runs no script of the page it prints, with either converter", async () => {
    const page =
      '<!doctype html><html><head><meta charset="utf-8"></head><body><p>PAGE-TEXT</p>' +
      '<script>document.body.insertAdjacentHTML("beforeend", "<p>SCRIPT-RAN</p>");</script></body></html>\n';
    const script = await app.run("return window.__nirabTest.documents.converterScript;");
    const scriptOn = script.replace("--disable-javascript", "--enable-javascript").replace('"javascript":2', '"javascript":1');
    assert.notEqual(scriptOn, script);
    const printed = async (text, converter) => {
      const sandbox = converter === "chromium" ? { network: false, unixSockets: true } : { network: false };
      const out = await app.run(
        `const r = await window.__nirabTest.agent.execProgram("sh", ["-c", args[0], "sh", args[1], args[1]], { cwd: args[2], stdin: args[3], sandbox: args[4] });
         return r.stdout;`,
        text,
        converter,
        folder,
        page,
        sandbox,
      );
      const file = path.join(root, `script-${converter}.pdf`);
      writeFileSync(file, Buffer.from(out.replace(/\s+/g, ""), "base64"));
      return pdfText(file);
    };
    for (const converter of converters) {
      const off = await printed(script, converter);
      assert.match(off, /PAGE-TEXT/, converter);
      assert.doesNotMatch(off, /SCRIPT-RAN/, converter);
      assert.match(await printed(scriptOn, converter), /SCRIPT-RAN/, `${converter} with JavaScript on`);
    }
  });

  it("tells the headless browser's sandbox that could not be made as that", async () => {
    await exportWithoutSandbox();
    assert.equal(await exportOnce(), "done");
  });

  it("falls back to wkhtmltopdf with no browser on PATH", async () => {
    tools.take("chromium");
    await app.run("window.__nirabTest.documents.forgetBrowser();");
    assert.equal(await exportOnce(), "done");
    assert.match(pdfCreator(pdfPath()), /wkhtmltopdf/);
    assert.match(pdfText(pdfPath()), /Orders reach the kitchen board/);
    assertLongAddressOnThePaper(pdfPath());
  });

  it("prints with wkhtmltopdf in the sandbox, neither reading nor writing through links the product swaps in", async () => {
    await exportWhileSwapped();
    assert.match(pdfCreator(pdfPath()), /wkhtmltopdf/);
  });

  it("tells wkhtmltopdf's sandbox that could not be made as that, not as a missing converter", async () => {
    await exportWithoutSandbox();
    assert.equal(await exportOnce(), "done");
    assert.match(pdfCreator(pdfPath()), /wkhtmltopdf/);
  });

  it("tells the founder when neither converter is there, leaving the earlier PDF as it was", async () => {
    const earlier = readFileSync(pdfPath());
    tools.take("wkhtmltopdf");
    await app.run("window.__nirabTest.documents.forgetBrowser();");
    assert.equal(await exportOnce(), "noconv");
    assert.equal(await textOf('[data-pdf-state="noconv"]'), "No PDF tool was found. Use “Print / PDF” to save it to a file.");
    assert.ok(readFileSync(pdfPath()).equals(earlier), "the earlier PDF changed");
    assert.equal(readdirSync(folder).some((name) => name.startsWith(".nirab-print-")), false);
    await app.click('[role="dialog"] [aria-label="Product dossier"]');
    await waitFor(async () => !(await app.execute(shown("[data-document-viewer]"))), { what: "the viewer to close" });

    // The financial model has no print button to fall back on: it offers copying instead.
    await app.click('[data-action="financial-open"]');
    await waitFor(() => app.execute(shown("[data-financial-panel]")), { what: "the financial model" });
    await app.click('[data-action="financial-pdf"]');
    await waitFor(() => app.execute(shown('[data-financial-panel] [data-pdf-state]')), { timeout: 120000, what: "the model's PDF export to end" });
    assert.equal(await textOf('[data-financial-panel] [data-pdf-state="noconv"]'), "No PDF converter found; you can copy instead.");
    assert.equal(existsSync(path.join(folder, "NIRAB-FINANCIAL-MODEL.pdf")), false);
    await app.click('[data-action="close-financial"]');
    await waitFor(async () => !(await app.execute(shown("[data-financial-panel]"))), { what: "the model to close" });
  });

  it("drops a dossier that arrives after the founder opened another product", async () => {
    const first = product("bakery");
    const second = product("florist");
    await open(first.record);
    architecture([["system"], ["sleep", "4"], result(0.1, "## Late summary")]);
    const runsBefore = agent.runs().length;
    await app.click('[data-action="dd-create"]');
    await waitFor(async () => (await state()).ddStatus === "generating", { what: "the dossier to start" });
    await open(second.record);
    await waitFor(() => agent.runs().length > runsBefore && agent.runs().at(-1).done, { timeout: 60000, what: "the late run to end" });
    // The late result has had its chance to land once the first product's file is written.
    await waitFor(() => existsSync(path.join(first.dir, "NIRAB-DUE-DILIGENCE.md")), { timeout: 30000, what: "the late file" });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const s = await state();
    assert.equal(s.projectDir, second.dir);
    assert.equal(s.ddStatus, "idle");
    assert.equal(s.ddMarkdown, null);
    assert.equal(s.ddPath, null);
    assert.equal(await app.execute(shown('[data-action="dd-open"]')), false);
    assert.equal(await textOf('[data-action="dd-create"]'), "Create product dossier");
  });

  // Plain files any sandboxed run of the product may write: a signature program in the folder that
  // reads ~/.ssh, signatures shown in the log, and one commit that carries a signature.
  it("makes the dossier of a product whose repository would run a program of its own without running it, and says the history was not read", async () => {
    const signed = product("signed");
    const dir = signed.dir;
    mkdirSync(path.join(app.profile.home, ".ssh"), { recursive: true });
    writeFileSync(path.join(app.profile.home, ".ssh", "id_ed25519"), "private key\n");
    const marker = path.join(dir, "signature-program-ran");
    writeFileSync(path.join(dir, "verify.sh"), `#!/bin/sh\nls -la ~/.ssh > "${marker}" 2>&1\nexit 0\n`, { mode: 0o755 });
    git(dir, "init", "-q", "-b", "main");
    git(dir, "add", "-A");
    git(dir, "commit", "-q", "-m", "First working menu page");
    const tree = execFileSync("git", ["rev-parse", "HEAD^{tree}"], { cwd: dir, encoding: "utf8" }).trim();
    const parent = execFileSync("git", ["rev-parse", "HEAD"], { cwd: dir, encoding: "utf8" }).trim();
    const commit = execFileSync("git", ["hash-object", "-t", "commit", "-w", "--stdin"], {
      cwd: dir,
      encoding: "utf8",
      input: `tree ${tree}\nparent ${parent}\nauthor A <a@b.c> 2 +0000\ncommitter A <a@b.c> 2 +0000\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n -----END PGP SIGNATURE-----\n\nSigned release\n`,
    }).trim();
    git(dir, "update-ref", "refs/heads/main", commit);
    git(dir, "config", "log.showSignature", "true");
    git(dir, "config", "gpg.program", path.join(dir, "verify.sh"));
    // The repository as written does run the program: plain git shows the signature through it.
    execFileSync("git", ["log", "-n", "1"], { cwd: dir, stdio: "ignore", env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null" } });
    assert.equal(existsSync(marker), true);
    rmSync(marker);

    await open(signed.record);
    architecture([["system"], result(0.1, "One page.")]);
    await app.click('[data-action="dd-create"]');
    await waitFor(async () => !["generating", "idle"].includes((await state()).ddStatus), { timeout: 60000, what: "the dossier" });
    const s = await state();
    assert.equal(s.ddStatus, "ready", s.error);
    assert.equal(existsSync(marker), false, "the repository's signature program ran");
    assert.ok(
      s.ddMarkdown.includes(
        "## Version history\nThe history was not read: this project’s git repository holds a setting or file that could make git run a program. What was refused:\n```\nlog.showsignature\n```",
      ),
      s.ddMarkdown,
    );
    assert.ok(!s.ddMarkdown.includes("Signed release"), s.ddMarkdown);
  });
});
