// The interface is built in floors, and a module imports only its own floor and the ones below it:
//
//   app > workspace > operations > pipeline > prompts > agent > account > projects > shell > i18n
//
// A lower floor that needs something of a higher one is handed it (a prop, a deps bag), never
// imports it; type-only imports obey the same rule. Tests and test helpers may reach up (a test of
// the shell may render what the application composed). Nothing but `app/` acts when imported.

import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

import { floors, isTestCode, sourceFiles, uiRoot as root } from "./shell/testing/productModules";




// Every module a file names: static imports and re-exports (type-only ones too), side-effect
// imports and dynamic `import()`.
export function importedSpecifiers(text: string): string[] {
  const found: string[] = [];
  const patterns = [/\b(?:import|export)\b[^;"'`]*?\bfrom\s*["']([^"']+)["']/g, /\bimport\s*["']([^"']+)["']/g, /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g];
  for (const pattern of patterns) for (const match of text.matchAll(pattern)) found.push(match[1]);
  return found;
}

// The floor a module of the interface stands on, from its path below ui/; null outside the floors.
export function floorOf(file: string): string | null {
  const top = file.split(/[\\/]/)[0];
  return floors.includes(top) ? top : null;
}

// "<file> imports <specifier> (<floor> is above <floor>)" for every import that runs upward.
export function upwardImports(file: string, text: string): string[] {
  const from = floorOf(file);
  if (from === null) return [];
  const found: string[] = [];
  for (const specifier of importedSpecifiers(text)) {
    if (!specifier.startsWith(".")) continue;
    const target = path.relative(root, path.resolve(root, path.dirname(file), specifier));
    const to = floorOf(target);
    if (to !== null && floors.indexOf(to) < floors.indexOf(from)) found.push(`${file} imports ${specifier} (${to} is above ${from})`);
  }
  return found;
}

// Statements at the top of a module that do something: a call, an assignment to a member, a
// loop or a condition. Declarations, exports and imports are not; nor are calls that make the
// value a declaration holds (`const useStore = create(...)`).
export function actionsAtImport(text: string): string[] {
  return text
    .split("\n")
    .filter((line) => /^(?:if\s*\(|for\s*\(|while\s*\(|void\s|await\s|[A-Za-z_$][\w$]*(?:\.[\w$]+)*\s*\(|[A-Za-z_$][\w$]*(?:\.[\w$]+|\[[^\]]+\])+\s*=[^=>])/.test(line));
}

const productFiles = sourceFiles(root).filter((file) => floorOf(file) !== null && !isTestCode(file));

describe("the interface's floors", () => {
  it("are all there", () => {
    const present = readdirSync(root).filter((name) => statSync(path.join(root, name)).isDirectory() && floors.includes(name));
    expect(present.sort()).toEqual([...floors].sort());
  });

  it("hold every product module of the interface", () => {
    const outside = sourceFiles(root).filter((file) => floorOf(file) === null && !isTestCode(file) && file !== "vite.config.ts");
    expect(outside).toEqual([]);
  });

  it("are only ever imported downward", () => {
    const upward = productFiles.flatMap((file) => upwardImports(file, readFileSync(path.join(root, file), "utf8")));
    expect(upward).toEqual([]);
  });

  it("leave acting at import to the composition root", () => {
    // The dictionaries' module sets up the one i18n instance every other module imports, as a
    // store module makes its store. A worker's entry is the composition root of its own thread.
    const allowed = new Set(["i18n/index.ts", "operations/network/redactWorker.ts"]);
    const acting = productFiles
      .filter((file) => floorOf(file) !== "app" && !allowed.has(file))
      .flatMap((file) => actionsAtImport(readFileSync(path.join(root, file), "utf8")).map((line) => `${file}: ${line.trim()}`));
    expect(acting).toEqual([]);
  });
});

describe("reading a module's imports", () => {
  it.each([
    ["a named import", `import { a } from "../agent/runner";`, ["../agent/runner"]],
    ["a type-only import", `import type { A } from "../pipeline/buildStore";`, ["../pipeline/buildStore"]],
    ["an import across lines", `import {\n  a,\n  b,\n} from "../shell/kit";`, ["../shell/kit"]],
    ["a re-export", `export { a } from "./a";\nexport * from "./b";`, ["./a", "./b"]],
    ["a side-effect import", `import "../workspace/slots/media";`, ["../workspace/slots/media"]],
    ["a dynamic import", `lazyView(() => import("../operations/heal/ObservabilityPanel").then((m) => m.X));`, ["../operations/heal/ObservabilityPanel"]],
  ])("finds %s", (_, text, expected) => {
    expect(importedSpecifiers(text)).toEqual(expected);
  });

  it.each([
    ["shell reaching the composition root", "shell/App.tsx", `import { screens } from "../app/compose";`, ["shell/App.tsx imports ../app/compose (app is above shell)"]],
    ["a type from a higher floor", "agent/runner.ts", `import type { BuildState } from "../pipeline/buildState";`, ["agent/runner.ts imports ../pipeline/buildState (pipeline is above agent)"]],
    ["an operation reading the workspace's screen", "operations/investorSim/SimZone.tsx", `import { useScreenStore } from "../../workspace/screenState";`, ["operations/investorSim/SimZone.tsx imports ../../workspace/screenState (workspace is above operations)"]],
    ["a lower floor", "workspace/TopBar.tsx", `import { Card } from "../shell/kit/parts";`, []],
    ["the same floor", "operations/documents/PricingViewer.tsx", `import { x } from "../payments/payments";`, []],
    ["a package", "shell/App.tsx", `import { useState } from "react";`, []],
  ])("names %s", (_, file, text, expected) => {
    expect(upwardImports(file, text)).toEqual(expected);
  });

  it.each([
    ["a slot filled at import", "workspaceSlots.modalPanels.payments = PaymentsSlot;", 1],
    ["an action set installed at import", "installSimActions(useBuildStore);", 1],
    ["a page hook behind the test flag", 'if (__NIRAB_TESTING__) registerTestHook("audit", { useAuditStore });', 1],
    ["a store made for a declaration", "export const useAuditStore = create<AuditState>()(() => initial);", 0],
    ["a function declaration", "export function installSimActions(store: BuildStoreHook): void {", 0],
    ["an indented call inside a function", "  store.setState({ a: 1 });", 0],
  ])("sees %s", (_, line, count) => {
    expect(actionsAtImport(line)).toHaveLength(count);
  });
});
