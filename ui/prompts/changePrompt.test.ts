import { describe, expect, it } from "vitest";
import { changePrompt } from "./changePrompt";
import { continuePrefix } from "./scaffoldPrompt";
import { headings } from "./testing/promptText";

const preserve = "ADMIN PANEL (preserve — this app has a founder-only /admin, SECURITY-CRITICAL)";
const conditional =
  "ADMIN PANEL (conditional — if THIS change introduces a founder-only /admin MANAGEMENT surface, SECURITY-CRITICAL)";
const schema = "BACKEND SCHEMA CHANGE (a live backend exists)";
const adding = "ADDING DATA/BACKEND (no backend yet)";

const base = { request: "Add a contact form", spec: "# Spec" };

describe("the change prompt", () => {
  it("orders its sections for a multiplayer admin product with a backend and images", () => {
    const spec = '# Game\n```json\n{"backend":true,"archetype":"game","multiplayer":true,"auth":["anonymous"]}\n```';
    const text = changePrompt("en", {
      request: "Add a rematch button",
      spec,
      recentChanges: "\n2026-01-02 Added rooms\n2026-01-03 Added chat\n\n",
      hasBackend: true,
      isMultiplayer: true,
      isAdmin: true,
      images: ["/h/NirabProjects/g/shot.png"],
    });
    expect(headings(text)).toEqual([
      "IMAGE (attached by the founder to explain the change)",
      schema,
      "MULTIPLAYER AUTHORITY (preserve — this is a turn-based game)",
      preserve,
      "GUEST SIGN-IN — SESSION-READY GATE (founder-invisible, REQUIRED)",
      "EMAIL CONFIRMATION IS REQUIRED — BUILD SIGNUP ACCORDINGLY (founder-invisible, REQUIRED)",
      "TESTS (regression — founder-invisible)",
      "EXECUTION & FOUNDER-VISIBLE OUTPUT (REQUIRED — founder-invisible instruction)",
      "INTERNATIONALIZATION (global-first — founder-invisible)",
      "ARCHITECTURE / MODULARITY (founder-invisible — Gate 2)",
      "APP SECURITY HARDENING (founder-invisible)",
      "DATA-ACCESS SECURITY (backend — founder-invisible)",
      "LOAD RESILIENCE (backend — founder-invisible)",
      "CLEAR ERROR MESSAGES (founder-invisible)",
      "PRODUCT MEMORY (founder-invisible maintenance)",
      "CURRENT SPEC (context)",
      "RECENT CHANGES (context)",
    ]);
    expect(text.startsWith('There is already a working prototype in this directory. The founder wants this change:\n\n"Add a rematch button"')).toBe(true);
    expect(text.endsWith(`=== CURRENT SPEC (context) ===\n${spec}\n\n=== RECENT CHANGES (context) ===\n2026-01-02 Added rooms\n2026-01-03 Added chat`)).toBe(true);
  });

  it.each([
    ["an admin panel with a backend", { hasBackend: true, isAdmin: true }, preserve],
    ["an admin panel without the backend flag", { hasBackend: false, isAdmin: true }, preserve],
    ["a backend without an admin panel", { hasBackend: true, isAdmin: false }, conditional],
    ["neither", { hasBackend: false, isAdmin: false }, null],
  ])("with %s gets the right admin section", (_, flags, expected) => {
    const sections = headings(changePrompt("en", { ...base, ...flags }));
    const admin = sections.filter((title) => title.startsWith("ADMIN PANEL"));
    expect(admin).toEqual(expected ? [expected] : []);
  });

  it("without a backend offers to add one and still carries data-access and load rules", () => {
    const sections = headings(changePrompt("en", base));
    expect(sections).toContain(adding);
    expect(sections).not.toContain(schema);
    expect(sections).toContain("DATA-ACCESS SECURITY (backend — founder-invisible)");
    expect(sections).toContain("LOAD RESILIENCE (backend — founder-invisible)");
    expect(headings(changePrompt("en", { ...base, hasBackend: true }))).not.toContain(adding);
  });

  it("says (none) for an empty spec and leaves out blank recent changes", () => {
    const en = changePrompt("en", { request: "x", spec: "  ", recentChanges: " \n " });
    expect(en.endsWith("\n\n=== CURRENT SPEC (context) ===\n(none)")).toBe(true);
    expect(changePrompt("tr", { request: "x", spec: "" }).endsWith("\n\n=== MEVCUT SPEC (bağlam) ===\n(yok)")).toBe(true);
  });

  it("inserts the request unchanged, a resumed one included", () => {
    const resumed = continuePrefix("en", 'Make the "Buy" button green');
    const text = changePrompt("en", { ...base, request: resumed });
    expect(text).toContain(`The founder wants this change:\n\n"${resumed}"\n\nApply the change`);
  });

  it("asks for guest sign-in when the spec needs anonymous sign-in or the game is multiplayer", () => {
    const guest = "GUEST SIGN-IN — SESSION-READY GATE (founder-invisible, REQUIRED)";
    const anonymous = '```json\n{"backend":true,"auth":["anonymous"]}\n```';
    expect(headings(changePrompt("en", { ...base, spec: anonymous }))).toContain(guest);
    expect(headings(changePrompt("en", { ...base, isMultiplayer: true }))).toContain(guest);
    expect(headings(changePrompt("en", base))).not.toContain(guest);
  });

  it("writes the summary rule in the prompt's language", () => {
    expect(changePrompt("en", base)).toContain("ENTIRELY in English");
    expect(changePrompt("tr", base)).toContain("TAMAMEN TÜRKÇE");
    expect(changePrompt("tr", base)).toContain("`supabase/migrations/0001_init.sql`");
    expect(changePrompt("tr", { ...base, hasBackend: true })).toContain("`supabase/migrations/000N_aciklama.sql`");
  });
});
