// The payments bullet of the scaffold's backend section: how a generated product takes money in
// the founder's own Stripe or Iyzico account. The entitlement lives in a table only a server
// function writes, the webhook or callback is the only public function, and every payment event is
// verified before anything is written. The two ready functions are handed to the agent verbatim.
//
// Where the product returns after an Iyzico payment: the callback is a public address, so a return
// address taken from its query string or body would let anyone bounce a paying customer to a page
// of their choosing. The checkout records the product's own origin on the server instead, and the
// callback redirects only there. That origin, like every checkout's return address, is the
// product's published address that the application writes into the functions' environment at
// publish, never the caller's Origin or Referer: any caller sets those as it likes.

import { type Lang, isTurkish } from "./format";

export const stripeSignatureVerifier = `\`\`\`ts
import { createHmac, timingSafeEqual } from "node:crypto";
import { Buffer } from "node:buffer";

// Stripe's documented scheme: header "t=<seconds>,v1=<hex>[,v1=<hex>...]"; HMAC-SHA256 over
// "<t>.<raw body>" with the webhook secret; 300 s tolerance against replays.
export function verifyStripeSignature(rawBody: string, header: string | null, secret: string): boolean {
  if (!header || !secret) return false;
  let timestamp = "";
  const candidates: string[] = [];
  for (const part of header.split(",")) {
    const at = part.indexOf("=");
    if (at < 0) continue;
    const key = part.slice(0, at).trim();
    const value = part.slice(at + 1).trim();
    if (key === "t") timestamp = value;
    else if (key === "v1") candidates.push(value);
  }
  if (!timestamp || candidates.length === 0) return false;
  const seconds = Number(timestamp);
  if (!Number.isFinite(seconds)) return false;
  if (Math.abs(Date.now() / 1000 - seconds) > 300) return false;
  const expected = Buffer.from(createHmac("sha256", secret).update(timestamp + "." + rawBody).digest("hex"));
  return candidates.some((candidate) => {
    const given = Buffer.from(candidate);
    return given.length === expected.length && timingSafeEqual(given, expected);
  });
}
\`\`\``;

export const iyzicoRequestSigner = `\`\`\`ts
import { createHmac } from "node:crypto";
import { Buffer } from "node:buffer";

// Iyzico's IYZWSv2 scheme: HMAC-SHA256 with the secret key over random key + URI path + body.
export function iyzicoHeaders(apiKey: string, secretKey: string, uriPath: string, body: string): Record<string, string> {
  const randomKey = String(Date.now()) + String(crypto.getRandomValues(new Uint32Array(1))[0] % 1000000);
  const signature = createHmac("sha256", secretKey).update(randomKey + uriPath + body).digest("hex");
  const token = "apiKey:" + apiKey + "&randomKey:" + randomKey + "&signature:" + signature;
  return {
    Authorization: "IYZWSv2 " + Buffer.from(token).toString("base64"),
    "x-iyzi-rnd": randomKey,
    "Content-Type": "application/json",
  };
}
\`\`\``;

// Lines of the bullet; "  " marks a sub-item, "    " a sub-sub-item. Code stays flush left so it
// can be copied as it is.
function render(title: string, lines: readonly string[]): string {
  const body = lines
    .map((line) => {
      if (line.startsWith("```")) return line;
      if (line.startsWith("    ")) return `    - ${line.slice(4)}`;
      if (line.startsWith("  ")) return `  - ${line.slice(2)}`;
      return line;
    })
    .join("\n");
  return `${title}\n${body}`;
}

export function paymentsSection(lang: Lang): string {
  if (isTurkish(lang)) {
    return render("★ ÖDEME — GÜVENLİ SUNUCU-TARAFI (spec ücretli özellik istiyor):", [
      "  Ödemeler YALNIZCA edge function'larda, founder'ın KENDİ sağlayıcı hesabında çalışır; anahtarlar ASLA Nirab servisine ve ASLA uygulama istemcisine ulaşmaz — founder'ın Supabase projesinin ortamında yaşar ve yalnızca fonksiyonların içinde `Deno.env.get` ile okunur: `STRIPE_SECRET_KEY`, `STRIPE_WEBHOOK_SECRET`, `IYZICO_API_KEY`, `IYZICO_SECRET_KEY`; `SUPABASE_URL` ve `SUPABASE_SERVICE_ROLE_KEY` her founder projesinde kendiliğinden vardır.",
      "  Sağlayıcı seçimi: Türkiye'ye yönelik bir ürün ya da Türk lirası, Türk kartları veya Iyzico ima eden bir founder (B) Iyzico alır, çünkü Stripe orada yok; diğer her ürün (A) Stripe alır. TAM OLARAK bir sağlayıcı kurulur — ASLA ikisi birden, ASLA fonksiyon ya da tablolarının karışımı; emin değilsen Stripe.",
      "  (A) Stripe ödeme türü: yinelenen aylık ya da yıllık erişim (üyelik) A1, abonelik; tek seferlik satın alma, ömür boyu erişim ya da ürün satışı A2, tek seferlik. Yalnızca biri.",
      "  Paketler: birden çok plan varsa checkout bir `tier` anahtarı alır (örneğin 'pro') ve fiyatı fonksiyonun İÇİNDE sabit bir paket-fiyat tablosundan seçer; istemcinin gönderdiği tutara ya da fiyata ASLA güvenilmez (kullanıcı sıfır fiyat gönderip premium özellikleri alır). Seçilen paket hak satırının `tier` alanına yazılır.",
      "  Hak tabloları, şemanın geri kalanıyla aynı migration'da (`supabase/migrations/0001_init.sql`):",
      "    `subscriptions` (Stripe aboneliği): `user_id uuid primary key references auth.users`; `status text not null default 'inactive'` (active, past_due, canceled, inactive); `stripe_customer_id text`; `stripe_subscription_id text`; `updated_at timestamptz default now()`; `last_event_at bigint` (Stripe olayının epoch saniye cinsinden oluşma zamanı — webhook'un sıra koruması);",
      "    `purchases` (Stripe tek seferlik ve Iyzico, ikisi için tek şema): `user_id uuid primary key references auth.users`; `status text not null default 'none'` (paid, none, refunded); `payment_id text` (sağlayıcının ödeme ya da charge id'si); `tier text` (özellik kapısı için satın alınan paket ya da ürün); `last_event_at bigint` (sıra koruması); `created_at timestamptz default now()`;",
      "    ★ iki tabloda da row-level security açık, kendi satırını okuma (`auth.uid()=user_id`) ve insert ya da update politikası YOK: onları yalnızca service role ile yazan sunucu fonksiyonu değiştirir → kullanıcı kendine ASLA erişim veremez.",
      "  A1, Stripe aboneliği:",
      "    `subscriptions` tablosu.",
      "    `supabase/functions/checkout/index.ts` (`verify_jwt=true`, herkese açık işaret YOK): CORS ve OPTIONS yanıtlar; çağıranı anonim anahtar ve gelen Authorization başlığıyla kurulan bir Supabase istemcisinde `auth.getUser()` çağırarak doğrular; Stripe API'siyle bir Checkout Session oluşturur (`https://api.stripe.com/v1/checkout/sessions` adresine gizli anahtarla yetkilendirilmiş form-encoded bir POST): `mode=subscription`, satır içi fiyat verisi (para birimi, küçük birimde tutar, ürün adı, aylık aralık — founder'ın söylediği tutar, para birimi ve aralık koda yazılır), adet 1 ve kullanıcının id'si hem `metadata[app_user_id]` hem `subscription_data[metadata][app_user_id]` olarak (Stripe imzalı taşır, taklit edilemez). Uygulamanın adresi ürünün kendi yayın adresidir; Nirab onu her yayında fonksiyonların ortamına `NIRAB_APP_URL` olarak yazar: `Deno.env.get(\"NIRAB_APP_URL\")` ile okunur, ASLA isteğin `Origin` ya da `Referer` başlığından (onları her çağıran istediği gibi verir ve ödeyen müşteriyi başka bir sayfaya gönderir); yoksa (ürün henüz yayınlanmadıysa) hiçbir şey başlatmaz ve ödemelerin yayınlanmış üründe çalıştığını söyleyen bir hata yanıtlar. Başarı o adrese '?paid=1' ekleyerek, iptal adresin kendisine döner. Oturumun adresiyle `{url}` yanıtlar.",
      "    `supabase/functions/stripe-webhook/index.ts` (JWT denetimi YOK, ilk satırı `// @nirab-public`): ham gövdeyi (`req.text()`) ve `stripe-signature` başlığını okur ve her şeyden ÖNCE imzayı `node:crypto` ile doğrular; geçersiz imza 400 ile yanıtlanır ve HİÇBİR şey yazılmaz. Bu hazır doğrulama fonksiyonunu OLDUĞU GİBİ kullan:",
      stripeSignatureVerifier,
      "    Doğrulanmış bir olay `subscriptions`'a veritabanının REST arayüzünden service role ile yazılır. Hak bir durum makinesidir; düşürür ve geri de verir, ASLA yalnızca vermez (kartı düzelen müşteri kilitli kalmamalı):",
      "    `checkout.session.completed` ve `payment_status` 'paid': status active, kullanıcı imzalı metadata'dan, müşteri ve abonelik id'leri saklanır (upsert);",
      "    `customer.subscription.updated`, satır `stripe_subscription_id` ile bulunur: Stripe'ın active ya da trialing'i active, past_due ya da unpaid'i past_due, canceled'ı canceled olur;",
      "    `invoice.payment_failed`: past_due; `invoice.payment_succeeded`: active (abonelik ya da müşteriyle eşleşir);",
      "    `customer.subscription.deleted`: canceled, `stripe_subscription_id` ile eşleşir, ASLA metadata ile;",
      "    her yazma YALNIZCA olayın oluşma zamanı satırın `last_event_at`'inden yeniyse yapılır;",
      "    bir veritabanı ya da ağ hatası 5xx durumuyla yanıtlanır ki Stripe yeniden denesin ve hata founder'ın Stripe panosunda görünsün; gerçek bir hatadan sonra sessiz 200 YASAK; işlenmiş bir olay 200 yanıtlar.",
      "    İstemci: \"Abone ol\", Supabase adresinde `/functions/v1/checkout` altındaki `checkout` fonksiyonunu `Authorization` başlığında Bearer ve oturumun erişim belirteci, `apikey` olarak da anonim anahtarla çağırır, sonra dönen adrese gider. Premium özellikler `subscriptions.status==='active'` ile kapılanır. Ödemeler yerel önizlemede değil, yayınlanmış üründe çalışır.",
      "    Ürünün içinde founder için bir not: ödeme almak için yayınla, Stripe panosunda Supabase adresinde `/functions/v1/stripe-webhook` altına bir webhook uç noktası ekle, imzalama sırrını al ve `STRIPE_SECRET_KEY` ile `STRIPE_WEBHOOK_SECRET`'ı uygulamanın servis anahtarlarına gir.",
      "    `supabase/functions/billing-portal/index.ts` (yalnızca abonelik, `verify_jwt=true`): kullanıcıyı `auth.getUser()` ile tanır ve `stripe_customer_id`'yi YALNIZCA o kullanıcının kendi `subscriptions` satırından okur, ASLA istek gövdesinden (başka bir kullanıcının müşteri id'si onun portalını açar); satır ya da müşteri id'si yoksa hiçbir şey çağırmaz ve etkin abonelik olmadığını yanıtlar; varsa bir Stripe faturalama portalı oturumu oluşturur (`https://api.stripe.com/v1/billing_portal/sessions`, müşteri ve checkout'taki gibi dönüş adresi olarak `NIRAB_APP_URL`) ve adresini yanıtlar. Ürünün \"Aboneliği yönet\" düğmesi onu açar (iptal, kart değiştirme, faturalar); bir iptal webhook üzerinden canceled olarak geri gelir.",
      "  A2, Stripe tek seferlik:",
      "    `subscriptions` yerine `purchases` tablosu.",
      "    `checkout` A1'deki gibi ama `mode=payment` ve aralıksız tek seferlik fiyat verisiyle; `metadata[app_user_id]` `auth.getUser()`'dan ve sunucuda seçilen paketle `metadata[tier]`.",
      "    `stripe-webhook` aynı doğrulamayla: ödeme durumu paid olan `checkout.session.completed` paid, ödeme id'si ve metadata'daki paketi yazar; `charge.refunded` ve `charge.dispute.created` refunded yazar ve böylece erişimi geri alır (ödeme ya da charge id'siyle eşleşir); aynı sıra koruması ve 5xx kuralı. Tek seferlik satın almanın yenilemesi yoktur ama iade ya da itirazda geri alınır.",
      "    İstemci: \"Satın al\" `checkout`'u çağırır ve dönen ödeme sayfasına gider; premium özellikler `purchases.status==='paid'` ile kapılanır. Founder notu A1'inkiyle aynı.",
      "  (B) Iyzico, tek seferlik satın alma:",
      "    `purchases` tablosu; onu YALNIZCA callback yazar. Aynı migration'a bir de dönüş adresi tablosu: `payment_returns` (`user_id uuid primary key references auth.users on delete cascade`; `app_url text not null`; `created_at timestamptz default now()`), row-level security açık ve HİÇ politika yok (yalnızca service role ulaşır).",
      "    Her Iyzico isteği Iyzico'nun IYZWSv2 şemasıyla imzalanır; bu hazır fonksiyonu OLDUĞU GİBİ kullan (URI yolu imzanın parçasıdır, bu yüzden Iyzico'nun TAM yolu olmalı):",
      iyzicoRequestSigner,
      "    Adresler Iyzico belgelerindeki gibi: sandbox `https://sandbox-api.iyzipay.com`, canlı `https://api.iyzipay.com`; ödeme formu başlatma `/payment/iyzipos/checkoutform/initialize/auth/ecom`, sonuç sorgulama `/payment/iyzipos/checkoutform/auth/ecom/detail`; gövde JSON.",
      "    `supabase/functions/iyzico-checkout/index.ts` (`verify_jwt=true`, herkese açık işaret YOK): CORS ve OPTIONS; çağıranı A1'deki gibi doğrular; ödeme formu başlatmayı çağırır. Gövde: locale; sunucuda türetilen kullanıcı id'sine eşit `conversationId` (ASLA istemcinin gövdesinden); founder'ın fiyatı ve ödenen fiyatı; para birimi 'TRY'; sepet kalemleri ve zorunlu alıcı, teslimat ve fatura adresi alanları. Uygulamanın adresini A1'deki gibi `NIRAB_APP_URL`'den alır (ASLA `Origin` ya da `Referer`'dan), yalnızca kökenine (şema, sunucu, port) indirger ve başlatmadan ÖNCE bu kullanıcının `payment_returns` satırına service role ile kaydeder (upsert). Geri çağırma adresi Supabase adresinde `/functions/v1/iyzico-callback`'tir ve HİÇBİR dönüş adresi parametresi taşımaz. Fonksiyon `paymentPageUrl`'i `{url}` olarak yanıtlar.",
      "    `supabase/functions/iyzico-callback/index.ts` (JWT denetimi YOK, ilk satırı `// @nirab-public`): gönderilen gövdeye ya da token'a ASLA güvenmez; sonucu token ile, aynı şekilde imzalanmış sonuç sorgulamasıyla Iyzico'dan YENİDEN alır. YALNIZCA Iyzico `paymentStatus==='SUCCESS'` bildirirse kullanıcı id'sini `conversationId`'den alır (kimliği doğrulanmış checkout'un sunucuda yazdığı ve Iyzico'nun kimliği doğrulanmış yanıtının geri verdiği) ve service role ile `purchases`'a paid ve ödeme id'sini yazar. Başarılı ödemeden sonra başarısız bir yazma birkaç kez yeniden denenir; yine olmazsa hata founder'ın mutabakatı için kaydedilir (ödeme Iyzico'da kayıtlı kalır) ve müşteriye ödemenin ulaştığı, erişimin kısa sürede açılacağı, açılmazsa destekle iletişime geçmesi söylenir; ödeme yapan bir müşteri ASLA sessizce erişimsiz bırakılmaz. Sonra (302) YALNIZCA o kullanıcının `payment_returns` satırındaki adrese '?paid=1' ekleyerek yönlendirir; satır yoksa yönlendirmek yerine ödemenin alındığını söyleyen sade bir sayfa gösterir. ★ ASLA bir istek parametresinden ya da gövdeden alınan bir adrese yönlendirme (açık yönlendirme). Başarılı olmayan ya da doğrulanamayan bir sonuç HİÇBİR şey yazmaz ve bir hata yanıtlar.",
      "    İstemci: \"Satın al\" `iyzico-checkout`'u erişim belirteci ve anonim anahtarla çağırır ve dönen ödeme sayfasına gider; premium özellikler `purchases.status==='paid'` ile kapılanır; yalnızca yayınlanmış ürün.",
      "    Founder için bir not: API anahtarını ve gizli anahtarı Iyzico panosundan al ve `IYZICO_API_KEY` ile `IYZICO_SECRET_KEY`'i uygulamanın servis anahtarlarına gir; geri çağırma adresi kendiliğinden ayarlanır.",
      "  Satın almadan sonra, iki sağlayıcı için de: checkout'tan dönünce ürün hakkı ASLA `getSession()`, `getUser()` ya da sorguyu çağırmayı sürdüren sabit aralıklı bir `setInterval` ile yoklamaz — üst üste binen çağrılar yenileme belirtecini döndürür ve kullanıcıyı sessizce çıkışa atar. Her tikte hakkı bir kez sorar ve bir sonraki tiki ancak önceki çağrı sonuçlanınca kurar; yoklama sayısıyla değil, duvar saatiyle zaman aşımına uğrar ve zaman aşımında satın almanın güvende olduğunu söyleyip yeniden giriş isteyen tek tıklık bir kurtarma sunar. Hak sunucuda verilir (webhook ya da callback); ekran yalnızca onu yansıtır.",
    ]);
  }
  return render("★ PAYMENTS — SECURE SERVER-SIDE (the spec has paid features):", [
    "  Payments run ONLY in edge functions, in the founder's OWN provider account; the keys NEVER reach Nirab's service and NEVER the app client — they live in the founder's Supabase project environment and are read only inside the functions with `Deno.env.get`: `STRIPE_SECRET_KEY`, `STRIPE_WEBHOOK_SECRET`, `IYZICO_API_KEY`, `IYZICO_SECRET_KEY`; `SUPABASE_URL` and `SUPABASE_SERVICE_ROLE_KEY` exist in every founder project on their own.",
    "  Provider choice: a product aimed at Turkey, or a founder who implies Turkish lira, Turkish cards or Iyzico, gets (B) Iyzico, since Stripe is not available there; every other product gets (A) Stripe. Implement EXACTLY one provider — NEVER both, NEVER a mix of their functions or tables; when unsure, Stripe.",
    "  (A) Stripe, payment type: recurring monthly or yearly access (a membership) is A1, a subscription; a one-time purchase, lifetime access or a product sale is A2, one-time. One of them.",
    "  Tiers: with several plans the checkout receives a `tier` key (such as 'pro') and chooses the price INSIDE the function from a fixed tier-to-price table; an amount or price sent by the client is NEVER trusted (a user would send a zero price and get the premium features). The chosen tier is written to the entitlement row's `tier`.",
    "  Entitlement tables, in the same migration as the rest of the schema (`supabase/migrations/0001_init.sql`):",
    "    `subscriptions` (Stripe subscription): `user_id uuid primary key references auth.users`; `status text not null default 'inactive'` (active, past_due, canceled, inactive); `stripe_customer_id text`; `stripe_subscription_id text`; `updated_at timestamptz default now()`; `last_event_at bigint` (the Stripe event's creation time in epoch seconds — the webhook's ordering guard);",
    "    `purchases` (Stripe one-time and Iyzico, one schema for both): `user_id uuid primary key references auth.users`; `status text not null default 'none'` (paid, none, refunded); `payment_id text` (the provider's payment or charge id); `tier text` (the purchased tier or product, for feature gating); `last_event_at bigint` (ordering guard); `created_at timestamptz default now()`;",
    "    ★ both tables: row-level security on, select of one's own row (`auth.uid()=user_id`), and NO insert or update policy: only the server function, writing with the service role, changes them → a user can NEVER grant themselves access.",
    "  A1, Stripe subscription:",
    "    The `subscriptions` table.",
    "    `supabase/functions/checkout/index.ts` (`verify_jwt=true`, NO public marker): answers CORS and OPTIONS; verifies the caller by building a Supabase client with the anonymous key and the incoming Authorization header and calling `auth.getUser()`; creates a Checkout Session through Stripe's API (a form-encoded POST to `https://api.stripe.com/v1/checkout/sessions`, authorised with the secret key) with `mode=subscription`, inline price data (currency, the amount in minor units, the product name, a monthly interval — the amount, currency and interval the founder stated, written into the code), quantity 1, and the user's id both as `metadata[app_user_id]` and as `subscription_data[metadata][app_user_id]` (carried signed by Stripe, so it cannot be forged). The app's address is the product's own published address, which Nirab writes into the functions' environment as `NIRAB_APP_URL` at every publish: read it with `Deno.env.get(\"NIRAB_APP_URL\")`, NEVER from the request's `Origin` or `Referer` (any caller sets those as it likes and would send the paying customer to a page of its choosing); without it (not published yet) start nothing and answer an error saying that payments work on the published product. Success returns to that address plus '?paid=1', cancel to the address itself. It answers `{url}` with the session's address.",
    "    `supabase/functions/stripe-webhook/index.ts` (NO JWT check, first line `// @nirab-public`): reads the raw body (`req.text()`) and the `stripe-signature` header and verifies the signature with `node:crypto` BEFORE anything else; an invalid signature is answered 400 and NOTHING is written. Use this ready verification function AS IT IS:",
    stripeSignatureVerifier,
    "    A verified event is written to `subscriptions` through the database's REST interface with the service role. The entitlement is a state machine that also downgrades and restores, NEVER grant-only (a customer whose card recovers must not stay locked out):",
    "    `checkout.session.completed` with `payment_status` 'paid': status active, the user from the signed metadata, customer and subscription ids stored (upsert);",
    "    `customer.subscription.updated`, row found by `stripe_subscription_id`: Stripe's active or trialing becomes active, past_due or unpaid becomes past_due, canceled becomes canceled;",
    "    `invoice.payment_failed`: past_due; `invoice.payment_succeeded`: active (matched by subscription or customer);",
    "    `customer.subscription.deleted`: canceled, matched by `stripe_subscription_id`, NEVER by metadata;",
    "    every write happens ONLY when the event's creation time is newer than the row's `last_event_at`;",
    "    a database or network failure answers with a 5xx status so that Stripe retries and the failure shows in the founder's Stripe dashboard; a silent 200 after a real failure is FORBIDDEN; a handled event answers 200.",
    "    Client: \"Subscribe\" calls the `checkout` function at the Supabase address under `/functions/v1/checkout` with the `Authorization` header set to Bearer and the session's access token, plus the anonymous key as `apikey`, then goes to the returned address. Premium features are gated on `subscriptions.status==='active'`. Payments work on the published product, not in the local preview.",
    "    A note for the founder shown inside the product: to take payments, publish, add a webhook endpoint at the Supabase address under `/functions/v1/stripe-webhook` in the Stripe dashboard, take its signing secret, and enter `STRIPE_SECRET_KEY` and `STRIPE_WEBHOOK_SECRET` in the application's service keys.",
    "    `supabase/functions/billing-portal/index.ts` (subscription only, `verify_jwt=true`): identifies the user with `auth.getUser()` and reads `stripe_customer_id` ONLY from that user's own `subscriptions` row, NEVER from the request body (another user's customer id would open their portal); without a row or a customer id it calls nothing and answers that there is no active subscription; otherwise it creates a Stripe billing-portal session (`https://api.stripe.com/v1/billing_portal/sessions`, the customer and `NIRAB_APP_URL` as the return address, as in the checkout) and answers its address. The product's \"Manage subscription\" opens it (cancel, change card, invoices); a cancellation comes back through the webhook as canceled.",
    "  A2, Stripe one-time:",
    "    The `purchases` table instead of `subscriptions`.",
    "    `checkout` as in A1 but with `mode=payment` and one-time price data without an interval, `metadata[app_user_id]` from `auth.getUser()` and `metadata[tier]` with the tier chosen on the server.",
    "    `stripe-webhook` with the same verification: `checkout.session.completed` with payment status paid writes paid, the payment id and the tier from the metadata; `charge.refunded` and `charge.dispute.created` write refunded and so revoke access (matched by the payment or charge id); the same ordering guard and 5xx rule. A one-time purchase has no renewals but is revoked on refund or dispute.",
    "    Client: \"Buy\" calls `checkout` and goes to the returned payment page; premium features are gated on `purchases.status==='paid'`. The founder note is that of A1.",
    "  (B) Iyzico, one-time purchase:",
    "    The `purchases` table; ONLY the callback writes it. In the same migration a return-address table: `payment_returns` (`user_id uuid primary key references auth.users on delete cascade`; `app_url text not null`; `created_at timestamptz default now()`), row-level security on and NO policy at all (only the service role reaches it).",
    "    Every Iyzico request is signed with Iyzico's IYZWSv2 scheme; use this ready function AS IT IS (the URI path is part of the signature, so it must be Iyzico's EXACT path):",
    iyzicoRequestSigner,
    "    Addresses as Iyzico documents them: sandbox `https://sandbox-api.iyzipay.com`, live `https://api.iyzipay.com`; checkout-form initialisation `/payment/iyzipos/checkoutform/initialize/auth/ecom`, result retrieval `/payment/iyzipos/checkoutform/auth/ecom/detail`; the body is JSON.",
    "    `supabase/functions/iyzico-checkout/index.ts` (`verify_jwt=true`, NO public marker): CORS and OPTIONS; verifies the caller as in A1; calls the checkout-form initialisation. The body holds the locale; `conversationId` set to the user id derived on the server (NEVER from the client's body); price and paid price from the founder; currency 'TRY'; the basket items and the required buyer, shipping and billing address fields. It takes the app's address from `NIRAB_APP_URL` as in A1 (NEVER from `Origin` or `Referer`), reduces it to its origin (scheme, host, port) and records it on the server BEFORE initialising: an upsert of this user's `payment_returns` row with the service role. The callback address is the Supabase address under `/functions/v1/iyzico-callback` and carries NO return-address parameter. The function answers the `paymentPageUrl` as `{url}`.",
    "    `supabase/functions/iyzico-callback/index.ts` (NO JWT check, first line `// @nirab-public`): NEVER trusts the posted body or token; it fetches the result AGAIN from the checkout-form retrieval with the token, signed the same way. ONLY when Iyzico reports `paymentStatus==='SUCCESS'` does it take the user id from `conversationId` (written on the server by the authenticated checkout and echoed by Iyzico's authenticated answer) and write paid and the payment id into `purchases` with the service role. A failed write after a successful payment is retried a few times; if it still fails, the error is logged for the founder to reconcile (the payment stays recorded at Iyzico) and the customer is told that the payment arrived and access follows shortly, to contact support if it does not; a paying customer is NEVER silently left without access. Then it redirects (302) ONLY to the address in that user's `payment_returns` row plus '?paid=1'; without a row it shows a plain page saying the payment arrived instead of redirecting. ★ NEVER redirect to an address taken from a request parameter or the body (an open redirect). A result that is not a success, or cannot be verified, writes NOTHING and answers an error.",
    "    Client: \"Buy\" calls `iyzico-checkout` with the access token and the anonymous key and goes to the returned payment page; premium features are gated on `purchases.status==='paid'`; published product only.",
    "    A note for the founder: take the API key and secret from the Iyzico dashboard and enter `IYZICO_API_KEY` and `IYZICO_SECRET_KEY` in the application's service keys; the callback address is set by itself.",
    "  After the purchase, for both providers: on returning from the checkout the product NEVER polls the entitlement with a fixed-interval `setInterval` that keeps calling `getSession()`, `getUser()` or the query, because overlapping calls rotate the refresh token and silently sign the user out. It probes the entitlement once per tick and arms the next tick only after the previous call has settled, stops after a wall-clock timeout (not a count of polls), and on timeout offers a one-click recovery that says the purchase is safe and asks the user to sign in again. The entitlement is granted on the server (webhook or callback); the screen only reflects it.",
  ]);
}
