// One founder request applied to a product that already works. Compared with the scaffold it drops
// the design and launch blocks and adds what a live product needs: migrations that never touch
// applied ones, the multiplayer and admin security models kept intact, and recent history.

import {
  type AgentEventCallback,
  type AgentPidCallback,
  type AgentRunResult,
  type ChangeToolScope,
  defaultModel,
  runAgentStreamed,
} from "../agent/runner";
import type { Sandbox } from "../agent/process";
import { type Lang, bullets, headingLine, isTurkish, section } from "./format";
import {
  adminPanelChangeBlock,
  adminPanelPreserveBlock,
  multiplayerAuthoritySection,
} from "./productKindBlocks";
import {
  architectureBlock,
  clearErrorsBlock,
  executionOutputBlock,
  internationalizationBlock,
  productMemoryBlock,
  testsBlock,
} from "./qualityBlocks";
import { attachedImageBlock } from "./referenceBlocks";
import {
  appSecurityBlock,
  dataAccessSecurityBlock,
  emailConfirmationBlock,
  guestSignInBlock,
  loadResilienceBlock,
} from "./securityBlocks";
import { parseAuthNeeds } from "./specBlock";

export interface ChangeInput {
  request: string;
  spec: string;
  recentChanges?: string;
  hasBackend?: boolean;
  isMultiplayer?: boolean;
  isAdmin?: boolean;
  images?: readonly string[];
}

function opening(lang: Lang, request: string): string {
  return isTurkish(lang)
    ? `Bu klasörde zaten çalışan bir prototip var. Founder şu değişikliği istiyor:\n\n"${request}"`
    : `There is already a working prototype in this directory. The founder wants this change:\n\n"${request}"`;
}

function task(lang: Lang): string {
  return isTurkish(lang)
    ? "\n\nDeğişikliği var olan koda uygula (dosyaları düzenle ya da ekle, gerekiyorsa bağımlılık kur) ve çalışanı BOZMA. Bitince neyin değiştiğini TAMAMEN TÜRKÇE, en fazla iki üç cümleyle özetle: Markdown başlığı, liste ya da kod YOK; test sayısı ya da teknik terim YOK; iş dili."
    : "\n\nApply the change to the existing code (edit or add files, install dependencies if required) WITHOUT breaking what works. When done, summarise what changed ENTIRELY in English, in at most two or three sentences: NO Markdown headings, lists or code; NO test counts or technical terms; business language.";
}

export function schemaChangeSection(lang: Lang): string {
  if (isTurkish(lang)) {
    return section(
      "BACKEND ŞEMA DEĞİŞİKLİĞİ (canlı backend var)",
      bullets([
        "★ Yeni bir veri türü, tablo, sütun ya da row-level-security kuralı var olan `supabase/migrations/*.sql` dosyalarını ASLA düzenlemez — onlar zaten uygulandı. Bir sonraki numarayla yeni bir `supabase/migrations/000N_aciklama.sql` dosyasına gider; uygulama YALNIZCA yeni dosyayı uygular.",
        "Migration idempotenttir: `create table if not exists`, `alter table ... add column if not exists`, `create policy`'den önce `drop policy if exists`.",
        "Yeni tablolar kendi-satırı erişimli row-level security alır (`user_id = auth.uid()`).",
        "Var olan tablolar (storage, `subscriptions`, `app_error_logs`) YENİDEN oluşturulmaz.",
        "Service-role anahtarı ASLA kullanılmaz ya da istenmez; istemci yalnızca herkese açık `VITE_*` anonim anahtarını kullanır.",
        "Şema değişikliği yoksa migration da YOK.",
      ]),
    );
  }
  return section(
    "BACKEND SCHEMA CHANGE (a live backend exists)",
    bullets([
      "★ A new data type, table, column or row-level-security rule NEVER edits the existing `supabase/migrations/*.sql` files — they are already applied. It goes into a new `supabase/migrations/000N_description.sql` with the next number; the application applies ONLY the new file.",
      "The migration is idempotent: `create table if not exists`, `alter table ... add column if not exists`, `drop policy if exists` before `create policy`.",
      "New tables get row-level security with own-row access (`user_id = auth.uid()`).",
      "Existing tables (storage, `subscriptions`, `app_error_logs`) are NOT created again.",
      "The service-role key is NEVER used or requested; the client uses only the public `VITE_*` anonymous key.",
      "No schema change, no migration.",
    ]),
  );
}

export function addingBackendSection(lang: Lang): string {
  if (isTurkish(lang)) {
    return section(
      "VERİ/BACKEND EKLEME (henüz backend yok)",
      bullets([
        "YALNIZCA değişiklik kalıcı veri ya da kullanıcı girişi gerektiriyorsa:",
        "  `@supabase/supabase-js`'i kur ve YALNIZCA `import.meta.env.VITE_SUPABASE_*` okuyan TEK bir tipli istemci oluştur (onun için bir Supabase projesi kurulacak ve `.env.local` yazılacak; koda gömülü anahtar YOK, service-role anahtarı YOK);",
        "  gerekiyorsa e-posta ve şifreyle giriş ekle;",
        "  şemayı uygulamanın uygulaması için `supabase/migrations/0001_init.sql` olarak yaz (ASLA `psql` ya da `supabase` çalıştırma); her tabloda row-level security ve kendi-satırı erişimi (`user_id uuid references auth.users`, `auth.uid() = user_id`);",
        "  `.env.local`'ı `.gitignore`'a ekle.",
        "Aksi halde backend EKLEME ve ürünü saf bir ön yüz olarak bırak.",
      ]),
    );
  }
  return section(
    "ADDING DATA/BACKEND (no backend yet)",
    bullets([
      "ONLY when the change needs persistent data or user sign-in:",
      "  install `@supabase/supabase-js` and create ONE typed client that reads ONLY `import.meta.env.VITE_SUPABASE_*` (a Supabase project will be provisioned and `.env.local` written for it; NO hard-coded key, NO service-role key);",
      "  add e-mail and password sign-in if needed;",
      "  write the schema as `supabase/migrations/0001_init.sql` for the application to apply (NEVER run `psql` or `supabase`), with row-level security and own-row access on every table (`user_id uuid references auth.users`, `auth.uid() = user_id`);",
      "  add `.env.local` to `.gitignore`.",
      "Otherwise add NO backend and keep the product a pure front end.",
    ]),
  );
}

export function changePrompt(lang: Lang, input: ChangeInput): string {
  const hasBackend = input.hasBackend ?? false;
  const isMultiplayer = input.isMultiplayer ?? false;
  const isAdmin = input.isAdmin ?? false;
  const spec = input.spec.trim() ? input.spec : isTurkish(lang) ? "(yok)" : "(none)";
  const recent = (input.recentChanges ?? "").trim();
  const adminSection = isAdmin
    ? adminPanelPreserveBlock(lang, isAdmin)
    : hasBackend
      ? adminPanelChangeBlock(lang)
      : "";
  return [
    opening(lang, input.request),
    attachedImageBlock(lang, input.images ?? []),
    task(lang),
    hasBackend ? schemaChangeSection(lang) : addingBackendSection(lang),
    isMultiplayer ? multiplayerAuthoritySection(lang) : "",
    adminSection,
    guestSignInBlock(lang, parseAuthNeeds(input.spec).anonymous || isMultiplayer),
    emailConfirmationBlock(lang),
    testsBlock(lang, "iterate"),
    executionOutputBlock(lang),
    internationalizationBlock(lang),
    architectureBlock(lang),
    appSecurityBlock(lang),
    dataAccessSecurityBlock(lang, true),
    loadResilienceBlock(lang, true),
    clearErrorsBlock(lang),
    productMemoryBlock(lang, "iterate"),
    `\n\n${headingLine(isTurkish(lang) ? "MEVCUT SPEC (bağlam)" : "CURRENT SPEC (context)")}\n${spec}`,
    recent ? `\n\n${headingLine(isTurkish(lang) ? "SON DEĞİŞİKLİKLER (bağlam)" : "RECENT CHANGES (context)")}\n${recent}` : "",
  ].join("");
}

export const changeMaxTurns = 30;

export interface ChangeRun extends ChangeInput {
  cwd: string;
  onEvent?: AgentEventCallback;
  onPid?: AgentPidCallback;
  model?: string;
  scope?: ChangeToolScope;
  // What the run narrows of the agent's sandbox (an unattended heal's).
  sandbox?: Sandbox;
}

export function runChange(lang: Lang, run: ChangeRun): Promise<AgentRunResult> {
  return runAgentStreamed(
    changePrompt(lang, run),
    {
      scope: run.scope ?? "full",
      cwd: run.cwd,
      maxTurns: changeMaxTurns,
      detectLoop: true,
      model: run.model ?? defaultModel,
      ...(run.sandbox ? { sandbox: run.sandbox } : {}),
    },
    run.onEvent,
    run.onPid,
  );
}
