// The long prompt of a build: the confirmed spec becomes a working React + Vite product in one or
// more streamed passes. The order of the sections is fixed: the opening, the design blocks, the
// backend, the product-kind blocks, the quality blocks, and the spec itself last.

import {
  type AgentEventCallback,
  type AgentPidCallback,
  type AgentRunResult,
  defaultModel,
  runAgentStreamed,
} from "../agent/runner";
import { type Lang, bullets, headingLine, isTurkish, section } from "./format";
import { paymentsSection } from "./paymentsSection";
import {
  adminPanelBlock,
  archetypeBlock,
  mobilePwaBlock,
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
import { brandKitBlock, planProgressBlock, visualReferenceBlock, webReferenceBlock } from "./referenceBlocks";
import {
  appSecurityBlock,
  dataAccessSecurityBlock,
  emailConfirmationBlock,
  guestSignInBlock,
  loadResilienceBlock,
} from "./securityBlocks";
import { parseAuthNeeds, parseSpecFlags } from "./specBlock";
import { runWebReferenceResearch } from "./webReference";

// What the build knows of the backend it provisioned. Only the entities and the two feature flags
// shape the prompt; the agent reads the real address and key from `.env.local`.
export interface ScaffoldBackend {
  url: string;
  anonKey: string;
  entities: readonly string[];
  storage: boolean;
  payments: boolean;
}

function summaryRules(lang: Lang): string {
  if (isTurkish(lang)) {
    return "ÖZET KURALLARI: TAMAMEN Türkçe yaz; tek bir İngilizce cümle bile olmasın. En fazla iki üç cümle. Markdown başlığı, madde listesi ya da kod bloğu YOK. Test sayısı, \"production build\", \"version control\", dosya adı ya da teknik terim YOK. İş dili (örneğin: \"menü sayfası artık çalışıyor\").";
  }
  return "SUMMARY RULES: Write ENTIRELY in English. At most two or three sentences. NO Markdown headings, bullet lists or code blocks. NO test counts, no \"production build\", \"version control\", file names or technical terms. Business language (for example: \"the menu page works now\").";
}

export function freshOpening(lang: Lang): string {
  if (isTurkish(lang)) {
    return `Aşağıdaki spec'e göre ÇALIŞAN bir prototip kur. React + Vite tek-sayfalık bir web uygulaması.\n${bullets([
      "Projeyi BU klasörde oluştur ve bağımlılıkları `npm install` ile kur.",
      "`npm run dev` ile çalışacak bir arayüz hedefle ama geliştirme sunucusunu BAŞLATMA: önizlemeyi uygulama kendisi başlatır. `npm run build` ile doğrula.",
      "Bitince neyin kurulduğunu teknik olmayan bir founder için bir iki cümleyle özetle.",
    ])}\n${summaryRules(lang)}`;
  }
  return `Build a WORKING prototype based on the spec below. A React + Vite single-page web app.\n${bullets([
    "Create the project in THIS folder and install the dependencies with `npm install`.",
    "Aim for an interface that runs under `npm run dev`, but do NOT start the dev server: the application starts the preview itself. Verify with `npm run build`.",
    "When done, summarise what was built in one or two sentences for a non-technical founder.",
  ])}\n${summaryRules(lang)}`;
}

export function continuationOpening(lang: Lang): string {
  if (isTurkish(lang)) {
    return `Bu klasörde KISMİ bir prototip var (önceki geçiş tur sınırına takıldı).\n${bullets([
      "Baştan BAŞLAMA: var olan dosyaların üzerine devam et ve ürünü aşağıdaki spec'e göre bitir. Önce eksik ya da yarım kalanı kısaca belirle, sonra tamamla.",
      "Gerekirse bağımlılıkları kur (`npm install`). Geliştirme sunucusunu BAŞLATMA: önizlemeyi uygulama kendisi başlatır. `npm run build` ile doğrula.",
      "Bitince neyin tamamlandığını teknik olmayan bir founder için bir iki cümleyle özetle.",
    ])}\n${summaryRules(lang)}`;
  }
  return `A PARTIAL prototype exists in this directory (the previous pass hit the turn limit).\n${bullets([
    "Do NOT start over: continue on top of the existing files and finish the product per the spec below. First briefly identify what is missing or incomplete, then finish it.",
    "Install dependencies if needed (`npm install`). Do NOT start the dev server: the application starts the preview itself. Verify with `npm run build`.",
    "When done, summarise what was completed in one or two sentences for a non-technical founder.",
  ])}\n${summaryRules(lang)}`;
}

export function backendSection(lang: Lang, backend: ScaffoldBackend | null): string {
  if (!backend) return "";
  const tr = isTurkish(lang);
  const dataTypes = backend.entities.length
    ? backend.entities.join(", ")
    : tr
      ? "(spec'e göre belirle)"
      : "(derive from the spec)";
  if (tr) {
    return section(
      "BACKEND (Supabase — KUR ve BAĞLA)",
      bullets([
        "Ürünün kalıcı veriye ya da girişe ihtiyacı var: onun için bir Supabase projesi KURULDU; bilgileri `.env.local` içinde (`VITE_SUPABASE_URL`, `VITE_SUPABASE_ANON_KEY`).",
        "`@supabase/supabase-js`'i kur; YALNIZCA `import.meta.env.VITE_SUPABASE_*` okuyan TEK bir tipli Supabase istemcisi oluştur; anahtarları ASLA koda gömme; service-role anahtarını ASLA kullanma ve isteme.",
        "Gereken yerde Supabase Auth ile e-posta ve şifreyle giriş (kayıt ol, giriş yap, çıkış yap).",
        `Veri türleri: ${dataTypes}.`,
        "★ Şemayı `supabase/migrations/0001_init.sql` olarak yaz; onu uygulama uygular → `psql` ya da `supabase` ile KENDİN ÇALIŞTIRMA. HER tabloda row-level security açık ve her kullanıcı YALNIZCA kendi satırlarını görür ve yazar (select, insert ve update `auth.uid() = user_id` ile); tablolar istemcinin insert sırasında doldurduğu `user_id uuid references auth.users` taşır.",
        ...(backend.storage
          ? [
              "DOSYA YÜKLEME: aynı migration'da ÖZEL bir `uploads` bucket'ı (`insert into storage.buckets (id, name, public) values ('uploads', 'uploads', false) on conflict do nothing;`); `storage.objects` üzerinde kullanıcının YALNIZCA ilk klasör parçası kendi kullanıcı id'sine eşit dosyaları seçmesine, eklemesine, güncellemesine ve silmesine izin veren politikalar (`(storage.foldername(name))[1] = auth.uid()::text`); yüklemeler `<user id>/<file name>` yoluna gider; dosyalar imzalı URL'lerle gösterilir; dosya yolu ilgili satırda saklanır.",
            ]
          : []),
        ...(backend.payments ? [paymentsSection(lang)] : []),
        "HATA KAYDI (observability, Gate 5): aynı migration'da `app_error_logs` tablosu: `id uuid primary key default gen_random_uuid()`, `flow text`, `message text not null`, `detail text`, `path text`, `created_at timestamptz not null default now()`. Row-level security açık ve TEK politika: her zaman doğru bir denetimle anonim insert (`for insert to anon, authenticated with check (true)`); select, update ya da delete politikası YOK (son kullanıcılar okuyamaz; founder servis üzerinden okur). Uygulamada ASLA beklemeyen küçük bir `reportError(flow, err)`: insert'i ateşler ve başarısını da hatasını da yok sayar; mesajı 500 karaktere, yığını (`detail`) 2.000 karaktere kırparak ve sayfa yolunu (`path`) göndererek. Pencerenin `error` ve `unhandledrejection` olayları için genel dinleyiciler flow 'general' ile raporlar. Her ana kullanıcı akışı (giriş, kayıt, veri kaydetme, ödeme) iş dilinde bir flow adıyla raporlayan bir try ve catch ile sarılır ('sign-in', 'sign-up', 'save listing'); basit bir tekilleştirme ya da kısma aynı mesajın tekrar tekrar gönderilmesini önler.",
        "`.env.local`'ı `.gitignore`'a ekle.",
      ]),
    );
  }
  return section(
    "BACKEND (Supabase — SET UP and WIRE)",
    bullets([
      "The product needs persistent data or sign-in: a Supabase project was PROVISIONED for it; the credentials are in `.env.local` (`VITE_SUPABASE_URL`, `VITE_SUPABASE_ANON_KEY`).",
      "Install `@supabase/supabase-js`; create ONE typed Supabase client that reads ONLY `import.meta.env.VITE_SUPABASE_*`; NEVER hard-code keys; NEVER use or ask for the service-role key.",
      "E-mail and password sign-in through Supabase Auth (sign up, sign in, sign out) where needed.",
      `Data types: ${dataTypes}.`,
      "★ Write the schema as `supabase/migrations/0001_init.sql`; the application applies it → do NOT run it yourself with `psql` or `supabase`. EVERY table has row-level security enabled and each user sees and writes ONLY their own rows (select, insert and update using `auth.uid() = user_id`); tables carry `user_id uuid references auth.users`, set by the client on insert.",
      ...(backend.storage
        ? [
            "FILE UPLOAD: in the same migration a PRIVATE bucket `uploads` (`insert into storage.buckets (id, name, public) values ('uploads', 'uploads', false) on conflict do nothing;`); policies on `storage.objects` that let a user select, insert, update and delete ONLY files whose first folder segment equals their user id as text (`(storage.foldername(name))[1] = auth.uid()::text`); uploads go to the path `<user id>/<file name>`; files are shown through signed URLs; the file path is stored on the related row.",
          ]
        : []),
      ...(backend.payments ? [paymentsSection(lang)] : []),
      "ERROR LOGGING (observability, Gate 5): in the same migration a table `app_error_logs` with `id uuid primary key default gen_random_uuid()`, `flow text`, `message text not null`, `detail text`, `path text`, `created_at timestamptz not null default now()`. Row-level security enabled with ONE policy only: anonymous insert with an always-true check (`for insert to anon, authenticated with check (true)`); NO select, update or delete policy (end users cannot read it; the founder reads it through the service). In the app a small `reportError(flow, err)` that NEVER awaits: it fires the insert and ignores both its success and its failure, sending the message cut to 500 characters, the stack (`detail`) cut to 2,000 characters and the page path (`path`). Global listeners for the window's `error` and `unhandledrejection` events report with flow 'general'. Every main user flow (sign-in, sign-up, saving data, payment) is wrapped in a try and catch that reports with a business-language flow name ('sign-in', 'sign-up', 'save listing'); a simple de-duplication or throttle stops one message from being sent repeatedly.",
      "Add `.env.local` to `.gitignore`.",
    ]),
  );
}

export interface ScaffoldInput {
  spec: string;
  backend: ScaffoldBackend | null;
  archetype?: string;
  pwa?: boolean;
  multiplayer?: boolean;
  referenceImages?: readonly string[];
  brandImages?: readonly string[];
  partial?: boolean;
  plan?: readonly string[];
  // The web-reference research text for this pass (empty when there was no address or it failed).
  research?: string;
}

export function scaffoldPrompt(lang: Lang, input: ScaffoldInput): string {
  const multiplayer = input.multiplayer ?? false;
  const flags = parseSpecFlags(input.spec);
  const needsGuest = parseAuthNeeds(input.spec).anonymous || multiplayer;
  const hasBackend = input.backend !== null;
  return [
    input.partial ? continuationOpening(lang) : freshOpening(lang),
    planProgressBlock(lang, input.plan ?? []),
    premiumUiBlock(lang),
    placeholderImagesBlock(lang),
    archetypeBlock(lang, input.archetype ?? "other"),
    mobilePwaBlock(lang, input.pwa ?? false),
    visualReferenceBlock(lang, input.referenceImages ?? []),
    webReferenceBlock(lang, input.research ?? ""),
    brandKitBlock(lang, input.brandImages ?? []),
    backendSection(lang, input.backend),
    turnBasedMultiplayerBlock(lang, multiplayer),
    adminPanelBlock(lang, flags.admin, flags.adminEmail, flags.entities),
    guestSignInBlock(lang, needsGuest),
    emailConfirmationBlock(lang),
    testsBlock(lang, "build"),
    executionOutputBlock(lang),
    internationalizationBlock(lang),
    architectureBlock(lang),
    appSecurityBlock(lang),
    dataAccessSecurityBlock(lang, hasBackend),
    loadResilienceBlock(lang, hasBackend),
    clearErrorsBlock(lang),
    seoMetadataBlock(lang),
    legalPrivacyBlock(lang),
    performanceBlock(lang),
    productAnalyticsBlock(lang),
    readmeGitBlock(lang),
    productMemoryBlock(lang, "build"),
    `\n\n${headingLine("SPEC")}\n${input.spec}`,
  ].join("");
}

export const scaffoldMaxTurns = 40;

export interface ScaffoldRun extends Omit<ScaffoldInput, "research"> {
  cwd: string;
  onEvent?: AgentEventCallback;
  onPid?: AgentPidCallback;
  // Read again at the start of every pass, continuation passes and retries included.
  referenceUrl?: string;
  model?: string;
}

// One scaffold pass. The research run's cost is not part of the pass's result.
export async function runScaffold(lang: Lang, run: ScaffoldRun): Promise<AgentRunResult> {
  const research = run.referenceUrl ? await runWebReferenceResearch(lang, run.referenceUrl, run.cwd) : "";
  const prompt = scaffoldPrompt(lang, { ...run, research });
  return runAgentStreamed(
    prompt,
    { scope: "full", cwd: run.cwd, maxTurns: scaffoldMaxTurns, detectLoop: true, model: run.model ?? defaultModel },
    run.onEvent,
    run.onPid,
  );
}

export function isUnderBudget(spentUsd: number, passes: number, budgetUsd: number, maxPasses: number): boolean {
  return spentUsd < budgetUsd && passes < maxPasses;
}

export function shouldContinueScaffold(
  result: { ok: boolean; error?: string },
  spentUsd: number,
  passes: number,
  budgetUsd: number,
  maxPasses: number,
): boolean {
  return !result.ok && result.error === "claude-max-turns" && isUnderBudget(spentUsd, passes, budgetUsd, maxPasses);
}

// A change request resumed after an interruption: the agent is told that part of it may already
// be done and that what the interrupted pass left may be half-written, above all the newest
// migration, which would otherwise reach the live database truncated.
export function continuePrefix(lang: Lang, request: string): string {
  const trimmed = request.trim();
  if (isTurkish(lang)) {
    return [
      "[KALDIĞIN YERDEN DEVAM] Bu isteğe yönelik önceki bir geçiş bitmeden durdu; bir kısmı yapılmış olabilir. Önce projenin şu anki durumunu incele, sonra YALNIZCA eksik kalanı tamamla — baştan başlamadan ve çalışanı bozmadan.",
      "DİKKAT: yarıda kesilen geçiş yarım yazılmış ya da bozuk dosyalar bırakmış olabilir; var olan bir dosya tamamlanmış bir dosya demek DEĞİLDİR. O geçişin dokunduğu dosyaları açıp denetle. En yeni `supabase/migrations/*.sql` dosyasını baştan sona oku: kesik bir SQL ifadesi canlı veritabanına olduğu gibi uygulanır — onu tamamla ya da onar.",
      `Aynı istek: ${trimmed}`,
    ].join("\n\n");
  }
  return [
    "[CONTINUE WHERE YOU LEFT OFF] A previous pass at this request stopped before finishing, and part of it may be done. First inspect the project's current state, then complete ONLY what is missing — without starting over or breaking what works.",
    "CAUTION: the interrupted pass may have left half-written or broken files; an existing file is NOT a complete one. Open the files that pass touched and check them. Read the newest `supabase/migrations/*.sql` file from end to end: a truncated SQL statement would be applied to the live database unchanged — complete or repair it.",
    `The same request: ${trimmed}`,
  ].join("\n\n");
}
