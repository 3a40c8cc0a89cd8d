import { describe, expect, it } from "vitest";
import { capabilitySentence } from "./capabilities";
import { addingBackendSection, changePrompt, schemaChangeSection } from "./changePrompt";
import { fixBuildPrompt, fixReviewPrompt, reviewPrompt } from "./fixReviewPrompts";
import { paymentsSection } from "./paymentsSection";
import {
  adminPanelBlock,
  adminPanelChangeBlock,
  adminPanelPreserveBlock,
  archetypeBlock,
  clientIdentityBlock,
  mobilePwaBlock,
  multiplayerAuthoritySection,
  turnBasedMultiplayerBlock,
} from "./productKindBlocks";
import {
  architectureBlock,
  clearErrorsBlock,
  executionOutputBlock,
  internationalizationBlock,
  legalPrivacyBlock,
  performanceBlock,
  placeholderImagesBlock,
  premiumUiBlock,
  productAnalyticsBlock,
  productMemoryBlock,
  readmeGitBlock,
  seoMetadataBlock,
  testsBlock,
} from "./qualityBlocks";
import { attachedImageBlock, brandKitBlock, planProgressBlock, visualReferenceBlock, webReferenceBlock } from "./referenceBlocks";
import { backendSection, continuationOpening, continuePrefix, freshOpening, scaffoldPrompt } from "./scaffoldPrompt";
import {
  appSecurityBlock,
  dataAccessSecurityBlock,
  emailConfirmationBlock,
  guestSignInBlock,
  loadResilienceBlock,
} from "./securityBlocks";
import { specPrompt } from "./specPrompt";
import { codes, headings, titles } from "./testing/promptText";
import { webReferenceResearchPrompt } from "./webReference";

const richSpec =
  'A board game.\n\n```json\n{"backend":true,"entities":["room","score"],"storage":true,"payments":true,"archetype":"game","pwa":true,"multiplayer":true,"admin":true,"adminEmail":"owner@example.com","auth":["anonymous","email"],"plan":["Board","Rooms","Moves"],"feasibility":"full","feasibilityNote":""}\n```';
const backend = { url: "", anonKey: "", entities: ["room", "score"], storage: true, payments: true };
const images = ["/home/u/NirabProjects/p/.nirab/ref-1.png", "/home/u/NirabProjects/p/.nirab/ref 2.jpg"];

type Builder = (lang: string) => string;

// Every builder with inputs that switch it on, and the names, codes and markers it must carry in
// both languages.
const builders: [string, Builder, string[]][] = [
  ["plan progress", (l) => planProgressBlock(l, ["One", "Two", "Three"]), ["[NIRAB-STEP N]"]],
  ["premium UI", premiumUiBlock, []],
  ["placeholder images", placeholderImagesBlock, ["<img>"]],
  ...(["saas", "marketplace", "booking", "social", "content", "game", "landing"].map(
    (a) => [`archetype ${a}`, (l: string) => archetypeBlock(l, a), []] as [string, Builder, string[]],
  )),
  ["mobile PWA", (l) => mobilePwaBlock(l, true), ["vite-plugin-pwa", "public/manifest.webmanifest", 'display: "standalone"', "index.html", "width=device-width, initial-scale=1, viewport-fit=cover"]],
  ["visual reference", (l) => visualReferenceBlock(l, images), ["Read"]],
  ["web reference", (l) => webReferenceBlock(l, "(A) Hero, grid.\n(B) Ada Lovelace, author."), []],
  ["brand kit", (l) => brandKitBlock(l, images), ["Read", "cp", "public/assets/", "/assets/<name>"]],
  ["attached image", (l) => attachedImageBlock(l, images), ["Read"]],
  ["backend section", (l) => backendSection(l, backend), [".env.local", "VITE_SUPABASE_URL", "VITE_SUPABASE_ANON_KEY", "@supabase/supabase-js", "import.meta.env.VITE_SUPABASE_*", "supabase/migrations/0001_init.sql", "psql", "supabase", "auth.uid() = user_id", "user_id uuid references auth.users", "uploads", "storage.objects", "app_error_logs", "reportError(flow, err)", "error", "unhandledrejection", ".gitignore"]],
  ["payments section", paymentsSection, ["subscriptions", "purchases", "verify_jwt=true", "// @nirab-public", "STRIPE_SECRET_KEY", "STRIPE_WEBHOOK_SECRET", "IYZICO_API_KEY", "IYZICO_SECRET_KEY", "SUPABASE_URL", "SUPABASE_SERVICE_ROLE_KEY", "Deno.env.get", "mode=subscription", "mode=payment", "metadata[app_user_id]", "subscription_data[metadata][app_user_id]", "stripe-signature", "req.text()", "node:crypto", "checkout.session.completed", "customer.subscription.updated", "invoice.payment_failed", "invoice.payment_succeeded", "customer.subscription.deleted", "charge.refunded", "charge.dispute.created", "last_event_at", "subscriptions.status==='active'", "purchases.status==='paid'", "paymentStatus==='SUCCESS'", "conversationId", "paymentPageUrl", "/functions/v1/checkout", "/functions/v1/stripe-webhook", "/functions/v1/iyzico-callback", "tier", "setInterval", "payment_returns"]],
  ["turn-based multiplayer", (l) => turnBasedMultiplayerBlock(l, true), ["game_rooms", "room_players", "game_moves", "is_room_member(p_room uuid)", "create_room()", "join_room(p_code text)", "make_move(p_room uuid, p_move jsonb)", "for update", "current_turn = auth.uid()", "raise exception 'not your turn'", "supabase.rpc('make_move', { p_room, p_move })", "alter publication supabase_realtime add table game_rooms, game_moves;", "postgres_changes", "supabase.auth.getUser()", "createClient(url, key, { auth: { storage: window.sessionStorage } })", "navigator.clipboard.writeText(code)"]],
  ["multiplayer authority", multiplayerAuthoritySection, ["game_rooms", "room_players", "game_moves", "is_room_member", "make_move", "current_turn = auth.uid()", "supabase.auth.getUser()"]],
  ["client identity", clientIdentityBlock, ["supabase.auth.getUser()", "user_id", "createClient(url, key, { auth: { storage: window.sessionStorage } })", "navigator.clipboard.writeText(code)"]],
  ["admin panel", (l) => adminPanelBlock(l, true, "o'brien@example.com", ["listing"]), ["app_admins", "admin_emails", "is_admin()", "auth.uid()", "email_confirmed_at", "create policy admin_all_<table> on <table> for select using (is_admin());", "if not is_admin() then raise exception 'not admin'; end if;", "admin_delete_<entity>(p_id)", "admin_ban_user(p_user)", "/admin", "supabase.rpc('is_admin')", "supabase/migrations/0001_init.sql", "insert into admin_emails (email) values ('o''brien@example.com') on conflict do nothing;"]],
  ["admin panel without e-mail", (l) => adminPanelBlock(l, true, "", []), ["app_admins", "admin_emails", "is_admin()"]],
  ["admin preserve", (l) => adminPanelPreserveBlock(l, true), ["admin_all_<table>", "is_admin()", "anon", "authenticated", "/admin"]],
  ["admin conditional", adminPanelChangeBlock, ["app_admins", "admin_emails", "is_admin()", "admin_all_<table>", "/admin"]],
  ["guest sign-in", (l) => guestSignInBlock(l, true), ["auth.uid()", "auth_required", "await supabase.auth.signInAnonymously()", "getSession", "onAuthStateChange", "signInAnonymously"]],
  ["e-mail confirmation", emailConfirmationBlock, ["signUp", "supabase.auth.resend", "email_not_confirmed", "signInWithPassword", "resetPasswordForEmail", "invalid_credentials", "over_email_send_rate_limit"]],
  ["tests build", (l) => testsBlock(l, "build"), ['"test": "vitest run"', "it()", "expect()", "it.skip", "npm test", "npm run build"]],
  ["tests iterate", (l) => testsBlock(l, "iterate"), ['"test": "vitest run"', "npm test", "npm run build"]],
  ["execution output", executionOutputBlock, ["npm install", "npm test", "npm run build", "npm run dev", "npm …"]],
  ["internationalisation", internationalizationBlock, ["t('key')"]],
  ["architecture", architectureBlock, ["components/", "lib/", "services/", "hooks/"]],
  ["app security", appSecurityBlock, ["dangerouslySetInnerHTML", "innerHTML", "eval", "VITE_*", "VITE_", "supabase/functions/<name>/index.ts", "Deno.env.get('X_API_KEY')", "verify_jwt=true", "/functions/v1/<name>", "// @nirab-public", "crypto.randomUUID()", "crypto.subtle", "crypto.getRandomValues"]],
  ["data-access security", (l) => dataAccessSecurityBlock(l, true), [".or()", ".eq('col', x)", ".in(...)", "is_room_member", "created_by", "user_id", "auth.uid() = user_id OR auth.uid() = created_by"]],
  ["load resilience", (l) => loadResilienceBlock(l, true), ["select('*')", ".range()", "unsubscribe", "removeChannel", "setInterval"]],
  ["clear errors", clearErrorsBlock, []],
  ["SEO metadata", seoMetadataBlock, ["<title>", '<meta name="description">', "robots.txt", "<h1>"]],
  ["legal and privacy", legalPrivacyBlock, ["NIRAB-CHANGELOG.md"]],
  ["performance", performanceBlock, ["React.lazy", "Suspense", 'loading="lazy"']],
  ["product analytics", productAnalyticsBlock, ["app_events", "app_error_logs"]],
  ["README and git", readmeGitBlock, ["README.md", "NIRAB-SPEC.md", ".gitignore", "node_modules", "dist", ".env", "git init"]],
  ["product memory build", (l) => productMemoryBlock(l, "build"), ["NIRAB-SPEC.md", "NIRAB-CHANGELOG.md", "json", '{"features":[{"name":"User sign-in","status":"done"}]}', "status"]],
  ["product memory iterate", (l) => productMemoryBlock(l, "iterate"), ["NIRAB-SPEC.md", "NIRAB-CHANGELOG.md"]],
  ["schema change", schemaChangeSection, ["create table if not exists", "alter table ... add column if not exists", "drop policy if exists", "create policy", "user_id = auth.uid()", "subscriptions", "app_error_logs", "VITE_*"]],
  ["adding backend", addingBackendSection, ["@supabase/supabase-js", "import.meta.env.VITE_SUPABASE_*", ".env.local", "supabase/migrations/0001_init.sql", "psql", "supabase", "user_id uuid references auth.users", "auth.uid() = user_id", ".gitignore"]],
  ["fresh opening", freshOpening, ["npm install", "npm run dev", "npm run build"]],
  ["continuation opening", continuationOpening, ["npm install", "npm run build"]],
  ["resumed change", (l) => continuePrefix(l, "Add a dark mode"), ["supabase/migrations/*.sql"]],
  ["spec prompt", (l) => specPrompt(l, "A flower shop", "mobile"), ["backend", "entities", "storage", "payments", "archetype", "pwa", "multiplayer", "admin", "adminEmail", "auth", "feasibility", "feasibilityNote", "plan", "json", "saas", "marketplace", "booking", "social", "content", "game", "landing", "other"]],
  ["research prompt", (l) => webReferenceResearchPrompt(l, "https://example.com"), ["WebFetch"]],
  ["scaffold prompt", (l) => scaffoldPrompt(l, { spec: richSpec, backend, archetype: "game", pwa: true, multiplayer: true, referenceImages: images, brandImages: images, plan: ["Board", "Rooms", "Moves"], research: "(A) Hero." }), ["[NIRAB-STEP N]", "signInAnonymously", "is_admin()", "app_error_logs", "verify_jwt=true", "app_events", "NIRAB-SPEC.md"]],
  ["partial scaffold prompt", (l) => scaffoldPrompt(l, { spec: "", backend: null, partial: true }), ["npm install", "npm run build"]],
  ["change prompt", (l) => changePrompt(l, { request: "Add chat", spec: richSpec, recentChanges: "2026-01-01 Initial version", hasBackend: true, isMultiplayer: true, isAdmin: true, images }), ["supabase/migrations/000N_description.sql", "signInAnonymously", "make_move", "admin_all_<table>", "NIRAB-CHANGELOG.md"]],
  ["change prompt without backend", (l) => changePrompt(l, { request: "Add chat", spec: "" }), ["supabase/migrations/0001_init.sql", ".or()", ".range()"]],
  ["build fix", (l) => fixBuildPrompt(l, "error TS2304", "build"), ["npm run build"]],
  ["test fix", (l) => fixBuildPrompt(l, "1 failed", "test"), ["npm test"]],
  ["review fix", (l) => fixReviewPrompt(l, "RLS missing on notes"), []],
  ["review", (l) => reviewPrompt(l, richSpec, { hasBackend: true, hasStorage: true, hasPayments: true, isMultiplayer: true, isAdmin: true }), ["dangerouslySetInnerHTML", ".env.local", "VITE_*", ".or()", "is_room_member", "is_admin", "app_error_logs", "storage.objects", "subscriptions", "purchases", "make_move", "current_turn = auth.uid()", "admin_all_<table>", "is_admin()", "verdict", "severity", "summary", "count"]],
  ["capability sentence", capabilitySentence, []],
];

// The one name the Turkish text spells in its own language.
const translatedCodes: Record<string, string> = {
  "supabase/migrations/000N_description.sql": "supabase/migrations/000N_aciklama.sql",
};

function inTurkish(code: string): string {
  return translatedCodes[code] ?? code;
}

describe("every builder in both languages", () => {
  it.each(builders)("%s: English for anything but exactly \"tr\"", (_, build) => {
    const en = build("en");
    expect(en).not.toBe("");
    for (const lang of ["en-GB", "", "EN", "tr-TR", "TR", "de"]) expect(build(lang)).toBe(en);
    expect(build("tr")).not.toBe(en);
  });

  it.each(builders)("%s: the same sections in the same order", (_, build) => {
    const en = headings(build("en"));
    const tr = headings(build("tr"));
    for (const title of en) expect(Object.keys(titles)).toContain(title);
    expect(tr).toEqual(en.map((title) => titles[title]));
  });

  it.each(builders)("%s: the same names and codes, with the required ones", (_, build, required) => {
    const en = codes(build("en"));
    const tr = codes(build("tr"));
    expect([...tr].sort()).toEqual([...en].map(inTurkish).sort());
    for (const name of required) {
      expect(en, `English lacks ${name}`).toContain(name);
      expect(tr, `Turkish lacks ${name}`).toContain(inTurkish(name));
    }
  });

  it.each(builders)("%s: a block begins with two line breaks and its heading", (_, build) => {
    for (const lang of ["en", "tr"]) {
      const text = build(lang);
      const first = headings(text)[0];
      if (!text.startsWith("\n\n") || first === undefined) continue;
      expect(text.startsWith(`\n\n=== ${first} ===\n`) || text.startsWith(`\n\n## ${first}\n`)).toBe(true);
    }
  });
});
