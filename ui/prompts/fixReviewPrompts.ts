// The verification loop after a scaffold or a change: the fix of a failed build or test run, the
// independent read-only review that ends in a JSON verdict, and the fix of the review's findings.

import {
  type AgentEventCallback,
  type AgentPidCallback,
  type AgentRunResult,
  type ChangeToolScope,
  runAgent,
  runAgentStreamed,
} from "../agent/runner";
import type { Sandbox } from "../agent/process";
import { type Lang, headingLine, isTurkish } from "./format";
import { cutText } from "../shell/text";

export type FixKind = "build" | "test";

export interface ReviewFlags {
  hasBackend?: boolean;
  hasStorage?: boolean;
  hasPayments?: boolean;
  isMultiplayer?: boolean;
  isAdmin?: boolean;
}

export interface ReviewResult {
  // "unknown": the review ran but its answer held no clear verdict; "failed": the run itself did
  // not finish (its error is beside the result), so the code was not reviewed at all.
  verdict: "clean" | "issues" | "unknown" | "failed";
  // Absent only when the review run itself failed.
  severity?: "critical" | "high" | "low" | "none";
  summary: string;
  count?: number;
}

function detail(lang: Lang, text: string): string {
  return text.trim() ? text : isTurkish(lang) ? "(ayrıntı yok)" : "(no detail)";
}

export function fixBuildPrompt(lang: Lang, output: string, kind: FixKind | string = "build"): string {
  const test = kind === "test";
  if (isTurkish(lang)) {
    const what = test
      ? "Bu klasördeki projenin testleri (`npm test`) başarısız oldu."
      : "Bu klasördeki projenin üretim derlemesi (`npm run build`) başarısız oldu.";
    const fix = test
      ? "Başarısız testlerin KÖK NEDENİNİ bul ve YA koddaki gerçek gerilemeyi düzelt (önceki davranışı geri getir) YA DA test gerçekten yanlışsa testi düzelt. Çalışan başka HİÇBİR özelliği ya da testi bozma."
      : "KÖK NEDENİ bul ve düzelt — gerçek bir düzeltme, yama değil.";
    return `${what} Çıktı:\n\n${detail(lang, output)}\n\n${fix}\n\nBitince neyi düzelttiğini Türkçe TEK cümleyle söyle.`;
  }
  const what = test
    ? "The tests (`npm test`) of the project in this folder failed."
    : "The production build (`npm run build`) of the project in this folder failed.";
  const fix = test
    ? "Find the ROOT CAUSE of the failing tests and EITHER fix the real regression in the code (restore the earlier behaviour) OR fix the test when it is genuinely wrong. Break NO other working feature or test."
    : "Find the ROOT CAUSE and fix it — a real fix, no bandage.";
  return `${what} Output:\n\n${detail(lang, output)}\n\n${fix}\n\nWhen done, say in ONE sentence what you fixed.`;
}

export function fixReviewPrompt(lang: Lang, summary: string): string {
  if (isTurkish(lang)) {
    return `Bu klasördeki projenin bağımsız bir kod incelemesi şu sorunları işaretledi:\n\n${detail(lang, summary)}\n\n- Her GERÇEK sorunun kök nedenini düzelt, yama değil.\n- ★ Güvenlik bulguları (row-level security, yetkilendirme, sızan sırlar) ÖNCE gelir ve YALNIZCA erişimi daraltarak düzeltilir; bir bulguyu bir denetimi (bir politika, bir yetki denetimi) gevşeterek ya da kaldırarak susturmak YASAKTIR.\n- Başka HİÇBİR özelliği ya da testi bozma.\n- Gerçek bir sorun olmayan bir bulgu (yanlış alarm) olduğu gibi bırakılır.\n\nBitince neyi düzelttiğini Türkçe TEK cümleyle söyle.`;
  }
  return `An independent code review of the project in this folder flagged the following issues:\n\n${detail(lang, summary)}\n\n- Fix the root cause of each REAL issue, no bandage.\n- ★ Security findings (row-level security, authorisation, leaked secrets) come FIRST and are fixed ONLY by restricting access; silencing a finding by loosening or removing a control (a policy, an authorisation check) is FORBIDDEN.\n- Break NO other feature or test.\n- A finding that is not a real problem (a false positive) is left unchanged.\n\nWhen done, say in ONE sentence what you fixed.`;
}

function backendQuestions(lang: Lang, flags: ReviewFlags): string[] {
  const tr = isTurkish(lang);
  const lines: string[] = [];
  if (tr) {
    lines.push(
      "BACKEND GÜVENLİĞİ (önemli):",
      "- Her tabloda row-level security açık mı ve bir kullanıcı yalnızca kendi verisine ulaşabiliyor mu?",
      "- Service-role anahtarı istemci koduna sızmış mı? (`.env.local` yalnızca herkese açık `VITE_*` anonim değerleri tutmalı.)",
      "- Anonim anahtar üzerinden aşırı yetkili bir şey var mı?",
      "- Kullanıcının verdiği bir değer bir PostgREST `.or()` ya da ham filtre metnine konuyor mu, ya da tek erişim sınırı bir filtre mi?",
      "- Bir silme başka bir kullanıcının verisini kaldırıyor mu (paylaşılan ya da sahip sütunu üzerinden geniş silme, depolama önekinin toptan silinmesi)? Hesap silme, saklanması gereken finansal, hukuki ya da denetim satırlarını zincirleme siliyor mu?",
      "- Bulgu DEĞİL: `is_room_member` ile kapılanmış bir oda sıfırlama, `is_admin` sınayan bir yönetici fonksiyonu ve yalnızca insert alan `app_error_logs` tablosu.",
      "- Bulgu: bir oyundan ayrılmak YALNIZCA çağıranın kendi oyuncu satırını (oda ve kendi kullanıcı id'si) silmeli; yalnızca odaya göre silen bir ayrılma bütün oyuncuları kaldırır.",
      "YÜK DAYANIKLILIĞI:",
      "- Sınırsız liste sorguları, filtrelenen, sıralanan ya da birleştirilen sütunlarda eksik index'ler, bariz N+1 sorgular, bileşen kalkınca kaldırılmayan realtime abonelikleri — yalnızca gerçek olanlar.",
    );
  } else {
    lines.push(
      "BACKEND SECURITY (important):",
      "- Is row-level security enabled on every table, and can a user reach only their own data?",
      "- Is the service-role key leaked into client code? (`.env.local` must hold only the public `VITE_*` anonymous values.)",
      "- Is anything over-privileged through the anonymous key?",
      "- Is a user-supplied value put into a PostgREST `.or()` or raw filter string, or is a filter the only access boundary?",
      "- Does a delete remove another user's data (a broad delete on a shared or owner column, a storage prefix wipe)? Does account deletion cascade away financial, legal or audit rows that must be retained?",
      "- NOT a finding: a room reset gated by `is_room_member`, an admin function that tests `is_admin`, and the insert-only `app_error_logs` table.",
      "- A finding: leaving a game must delete ONLY the caller's own player row (room and own user id); a leave that deletes by room only removes every player.",
      "LOAD RESILIENCE:",
      "- Unbounded list queries, missing indexes on filtered, sorted or joined columns, obvious N+1 queries, realtime subscriptions not removed on unmount — real ones only.",
    );
  }
  if (flags.hasStorage) {
    lines.push(
      tr
        ? "- Dosya yükleme: bucket özel mi ve `storage.objects` üzerindeki politikalar her kullanıcıyı kendi klasörüne hapsediyor mu?"
        : "- File upload: is the bucket private, and do the policies on `storage.objects` confine each user to their own folder?",
    );
  }
  if (flags.hasPayments) {
    lines.push(
      tr
        ? "- Ödemeler: hak tablolarında (`subscriptions`, `purchases`) kendi-satırı select var ve insert ya da update politikası yok mu? İstemcide bir ödeme sırrı var mı (sağlayıcının gizli anahtar öneki, bir Stripe ya da Iyzico sır adı)? Stripe webhook'u herhangi bir yazmadan önce imzayı doğruluyor mu? Checkout fonksiyonu herkese açık değil mi (herkese açık işaret yok, JWT doğrulaması açık)? Founder'ın sırrıyla keyfi dış çağrılar yapan bir fonksiyon yanlışlıkla herkese açık işaretlenmiş mi (sırrı yalnızca bir imzayı doğrulamak ya da ödeme sonucunu yeniden almak için okuyan bir webhook ya da callback meşrudur)? Alıcının id'si imzalı bir kaynaktan mı geliyor (Stripe metadata'sı, Iyzico checkout'unun sunucuda yazdığı conversation id) ve ASLA istemcinin gövdesinden değil mi? Paketler varsa fiyat fonksiyonun içindeki sabit bir tablodan mı alınıyor? Bir abonelik webhook'u düşürüp geri de veriyor mu (yalnızca veren ve iade ya da itirazda geri alan tek seferlik satın alma doğrudur ve iade ya da ters ibrazda refunded'a dönmelidir)? Bir hata 5xx durumuyla mı yanıtlanıyor? Iyzico callback'i paid'i YALNIZCA sonucu sağlayıcıdan alıp başarıyı gördükten sonra mı yazıyor ve YALNIZCA sunucuda kaydedilmiş ürün adresine mi yönlendiriyor, ASLA bir istek parametresindeki adrese değil? Iyzico sırrı istemcide yok mu?"
        : "- Payments: do the entitlement tables (`subscriptions`, `purchases`) have own-row select and no insert or update policy? Is a payment secret in the client (the payment provider's secret-key prefix, a Stripe or Iyzico secret name)? Does the Stripe webhook verify the signature before any write? Is the checkout function not public (no public marker, JWT verification on)? Is a function that makes arbitrary outside calls with the founder's secret wrongly marked public (a webhook or callback that reads the secret only to verify a signature or fetch the payment result again is legitimate)? Does the buyer's id come from a signed source (Stripe metadata, the conversation id that the Iyzico checkout wrote on the server) and never from the client's body? With tiers, is the price taken from a fixed table inside the function? Does a subscription webhook also downgrade and restore (a one-time purchase that only grants and revokes on refund or dispute is correct, and must flip to refunded on a refund or chargeback)? Does a failure answer with a 5xx status? Does the Iyzico callback write paid ONLY after fetching the result from the provider and seeing success, and redirect ONLY to the product address recorded on the server, never to one from a request parameter? Is the Iyzico secret absent from the client?",
    );
  }
  if (flags.isMultiplayer) {
    lines.push(
      tr
        ? "- Çok oyunculu: üç oyun tablosu üyelere görünen paylaşılan durumdur, bu bulgu DEĞİL. Bunun yerine tüm durum ve hamle yazmalarının doğrudan istemci yazma politikası olmadan definer fonksiyonlardan geçtiğini, `make_move`'un sırayı (`current_turn = auth.uid()`) ve hamlenin geçerliliğini sunucuda denetlediğini ve `is_room_member` gibi fonksiyonların özyinelemeye giremediğini denetle."
        : "- Multiplayer: the three game tables are member-visible shared state, which is NO finding. Check instead that all state and move writes go through definer functions with no direct client write policy, that `make_move` checks the turn (`current_turn = auth.uid()`) and the move's legality on the server, and that functions such as `is_room_member` cannot recurse.",
    );
  }
  if (flags.isAdmin) {
    lines.push(
      tr
        ? "- Yönetici: `is_admin()` kullanan `admin_all_<table>` politikası, `is_admin()`'in anonim kullanıcılara verilmesi ve yönetici fonksiyonları yönetici modelinin parçasıdır, bulgu DEĞİLDİR ve kaldırılmamalı ya da daraltılmamalıdır. Bunun yerine yönetici politikasının `is_admin()` kullandığını ve herkese açık olmadığını, kullanıcılar arası yazmaların yalnızca önce `is_admin()`'i sınayan definer fonksiyonlardan geçtiğini, `is_admin()`'in sabit arama yollu bir security-definer fonksiyon olduğunu ve kayıt tetikleyicisinin yalnızca doğrulanmış, izin listesindeki e-posta adreslerini yükselttiğini denetle."
        : "- Admin: the policy `admin_all_<table>` using `is_admin()`, the grant of `is_admin()` to anonymous users and the admin functions belong to the admin model, are NO finding and must not be removed or narrowed. Check instead that the admin policy uses `is_admin()` and is not open to everyone, that cross-user writes go only through definer functions that test `is_admin()` first, that `is_admin()` is a security-definer function with a fixed search path, and that the sign-up trigger promotes only confirmed, allow-listed e-mail addresses.",
    );
  }
  return lines;
}

export function reviewPrompt(lang: Lang, spec: string, flags: ReviewFlags = {}): string {
  const tr = isTurkish(lang);
  const parts: string[] = [];
  parts.push(
    tr
      ? "Bu klasördeki projeyi eleştirel bir gözle, YALNIZCA OKUYARAK ve hiçbir şeyi değiştirmeden incele. Gerçek sorunları ara: güvenlik açıkları (kalıcı ya da yansıyan XSS, kullanıcı verisi üzerinde `dangerouslySetInnerHTML`, doğrulanmamış girdi, sızan sırlar), bariz hatalar, bozuk ya da eksik mantık. Küçük stil meseleleri sorun DEĞİLDİR."
      : "Review the project in this folder critically, READ ONLY, without modifying anything. Look for real problems: security holes (stored or reflected XSS, `dangerouslySetInnerHTML` on user data, unvalidated input, leaked secrets), obvious bugs, broken or missing logic. Minor style issues are NOT problems.",
  );
  if (flags.hasBackend) parts.push(backendQuestions(lang, flags).join("\n"));
  parts.push(
    tr
      ? "ERİŞİLEBİLİRLİK + PERFORMANS (M7.6):\n- Kritik erişilebilirlik sorunları (alternatif metni olmayan görseller, etiketsiz form ve düğmeler, klavye erişimi, yetersiz kontrast) ve bariz performans sorunları (devasa bir paket, render'ı engelleyen ağır iş, büyük optimize edilmemiş görseller) — yalnızca gerçek olanlar."
      : "ACCESSIBILITY + PERFORMANCE (M7.6):\n- Critical accessibility problems (images without alternative text, unlabelled forms and buttons, keyboard access, insufficient contrast) and obvious performance problems (a huge bundle, render-blocking heavy work, large unoptimised images) — real ones only.",
  );
  parts.push(
    tr
      ? "YANIT: YALNIZCA tek bir JSON nesnesiyle ve başka hiçbir metin olmadan yanıt ver: `{\"verdict\":\"clean\",\"severity\":\"low\",\"summary\":\"...\",\"count\":0}` biçiminde; `verdict` \"clean\" ya da \"issues\"; `severity` \"critical\", \"high\" ya da \"low\"; `summary` teknik olmayan bir founder için sade dille tek cümle (süslü parantez kullanma); `count` sorun sayısı. Önem bulunan sorunların en yükseğidir: \"critical\" YALNIZCA güvenlik-kritik sorunlar için (sızan bir sır ya da service-role anahtarı, başka bir kullanıcının verisini açığa çıkaran eksik ya da bozuk row-level security, bir kimlik doğrulama atlatması, tüm satırlarla eşleşen bir enjeksiyon, başka bir kullanıcının verisini silen yıkıcı bir işlem); bir mantık ya da işlev hatası \"high\"; tek başına erişilebilirlik, performans ya da stil \"low\"; temizse önem yok."
      : "ANSWER: reply with ONLY one JSON object and no other text, of the form `{\"verdict\":\"clean\",\"severity\":\"low\",\"summary\":\"...\",\"count\":0}`: `verdict` \"clean\" or \"issues\"; `severity` \"critical\", \"high\" or \"low\"; `summary` one sentence in plain language for a non-technical founder (no curly braces); `count` the number of problems. The severity is the highest among the problems found: \"critical\" ONLY for security-critical problems (a leaked secret or service-role key, missing or broken row-level security that exposes another user's data, an authentication bypass, an injection that matches all rows, a destructive operation that deletes another user's data); a logic or functional bug is \"high\"; accessibility, performance or style alone is \"low\"; no severity when clean.",
  );
  const context = spec.trim() ? spec : tr ? "(yok)" : "(none)";
  return `${parts.join("\n\n")}\n\n${headingLine(tr ? "SPEC (bağlam)" : "SPEC (context)")}\n${context}`;
}

// Flat objects only: a summary holding a brace makes its object unreadable, and an earlier flat
// object with a verdict (or the unknown result) is used instead.
export function parseReviewVerdict(text: string): ReviewResult {
  const candidates = text.match(/\{[^{}]*\}/g) ?? [];
  for (let i = candidates.length - 1; i >= 0; i--) {
    let value: unknown;
    try {
      value = JSON.parse(candidates[i]);
    } catch {
      continue;
    }
    if (typeof value !== "object" || value === null || Array.isArray(value) || !("verdict" in value)) continue;
    const record = value as Record<string, unknown>;
    const verdict = record.verdict === "clean" || record.verdict === "issues" ? record.verdict : "unknown";
    let severity: ReviewResult["severity"] = "none";
    if (verdict !== "clean") {
      const raw = typeof record.severity === "string" ? record.severity.toLowerCase() : "";
      severity = raw === "critical" || raw === "low" ? raw : "high";
    }
    const result: ReviewResult = {
      verdict,
      severity,
      summary: typeof record.summary === "string" ? record.summary : "",
    };
    if (typeof record.count === "number") result.count = record.count;
    return result;
  }
  return { verdict: "unknown", severity: "none", summary: cutText(text, 300) };
}

export const fixMaxTurns = 20;
export const reviewMaxTurns = 10;

interface StreamedRun {
  cwd: string;
  onEvent?: AgentEventCallback;
  onPid?: AgentPidCallback;
  // The model of the pass that produced the code.
  model?: string;
  scope?: ChangeToolScope;
  // What the run narrows of the agent's sandbox (an unattended heal's).
  sandbox?: Sandbox;
}

function runFix(prompt: string, run: StreamedRun): Promise<AgentRunResult> {
  return runAgentStreamed(
    prompt,
    {
      scope: run.scope ?? "full",
      cwd: run.cwd,
      maxTurns: fixMaxTurns,
      detectLoop: false,
      model: run.model,
      ...(run.sandbox ? { sandbox: run.sandbox } : {}),
    },
    run.onEvent,
    run.onPid,
  );
}

export function runFixBuild(
  lang: Lang,
  run: StreamedRun & { output: string; kind?: FixKind },
): Promise<AgentRunResult> {
  return runFix(fixBuildPrompt(lang, run.output, run.kind ?? "build"), run);
}

export function runFixReview(lang: Lang, run: StreamedRun & { summary: string }): Promise<AgentRunResult> {
  return runFix(fixReviewPrompt(lang, run.summary), run);
}

type ReviewRun = ReviewFlags & { spec: string; cwd: string; model?: string; sandbox?: Sandbox };

// The build passes the other model than the one that built; the repository audit passes none, an
// empty spec, no flags, a `guard` appended to the prompt and its stop signal, counts the run's
// cost and reads the error of a failed run (a run stopped, or past its time limit, fails it).
export async function reviewRun(
  lang: Lang,
  run: ReviewRun & { guard?: string; signal?: AbortSignal },
): Promise<{ review: ReviewResult; costUsd: number; error?: string }> {
  const result = await runAgent(reviewPrompt(lang, run.spec, run) + (run.guard ?? ""), {
    scope: "read-only",
    cwd: run.cwd,
    maxTurns: reviewMaxTurns,
    model: run.model,
    ...(run.signal ? { signal: run.signal } : {}),
    ...(run.sandbox ? { sandbox: run.sandbox } : {}),
  });
  const costUsd = result.costUsd ?? 0;
  if (!result.ok) return { review: { verdict: "failed", summary: "" }, costUsd, error: detail(lang, result.error ?? "") };
  return { review: parseReviewVerdict(result.text), costUsd };
}

export async function runReview(lang: Lang, run: ReviewRun): Promise<ReviewResult> {
  return (await reviewRun(lang, run)).review;
}
