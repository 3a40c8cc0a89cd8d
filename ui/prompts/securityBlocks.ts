// Sign-in and security policy for the products the agent writes: a guest session made ready
// before the first action, honest e-mail sign-up and sign-in errors, untrusted input and secrets,
// data access behind row-level security, and a backend that stays usable under load.

import { type Lang, bulletSection, isTurkish } from "./format";

export function guestSignInBlock(lang: Lang, needsAnonymous: boolean): string {
  if (!needsAnonymous) return "";
  if (isTurkish(lang)) {
    return bulletSection("MİSAFİR GİRİŞİ — OTURUM-HAZIR KAPISI (founder'a görünmez, ŞART)", [
      "Supabase'te anonim giriş ASENKRON tamamlanır: oturum oluşmadan tetiklenen ilk eylem (örneğin yeni oda kurmak) `auth.uid()`'e dayanan çağrıya oturumsuz ulaşır → `auth_required` ya da bir row-level-security hatasıyla düşer.",
      "★ Açılışta oturum yoksa `await supabase.auth.signInAnonymously()` çalıştır; uygulamanın kökünde `getSession` ve `onAuthStateChange`'i izleyen bir \"oturum hazır\" durumu tut.",
      "Oturum hazır olana kadar oturuma ihtiyaç duyan HER eylem (oda kur, katıl, oy ver, kaydet: veritabanı fonksiyonu çağıran ya da yazan her şey) devre dışıdır ya da yükleniyor gösterir ve oturumu bekler → ilk tıklama girişle ASLA yarışmaz.",
      "Yine de oturum bulamayan bir eylem oturumu BİR kez sağlar (`getSession`, yoksa `signInAnonymously`) ve TAM bir kez yeniden dener; olmazsa iş dilinde bir hata gösterir.",
    ]);
  }
  return bulletSection("GUEST SIGN-IN — SESSION-READY GATE (founder-invisible, REQUIRED)", [
    "Anonymous sign-in in Supabase completes ASYNCHRONOUSLY: a first action fired before the session exists (for example creating a new room) reaches a call that depends on `auth.uid()` without a session → it fails with `auth_required` or a row-level-security error.",
    "★ At start, when there is no session, run `await supabase.auth.signInAnonymously()`; keep a \"session ready\" state at the app's root that follows `getSession` and `onAuthStateChange`.",
    "Until the session is ready, EVERY action that needs it (create room, join, vote, save: anything that calls a database function or writes) is disabled or shows loading and awaits the session → the first click NEVER races the sign-in.",
    "An action that still finds no session ensures one ONCE (`getSession`, else `signInAnonymously`) and retries EXACTLY once; otherwise it shows a business-language error.",
  ]);
}

export function emailConfirmationBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("E-POSTA DOĞRULAMASI ZORUNLU — KAYIT AKIŞINI BUNA GÖRE KUR (founder'a görünmez, ŞART)", [
      "YALNIZCA ürün e-posta ve şifreyle kayıt sunuyorsa geçerlidir; sunmuyorsa bu bloğu YOK SAY ve hiçbir kayıt ya da doğrulama ekranı EKLEME.",
      "Bu ürünün backend'inde e-posta doğrulaması AÇIK ve kapatılamaz: `signUp` çoğu zaman oturum DÖNDÜRMEZ → kayıt olmak ASLA giriş yapmak sayılmaz.",
      "Kayıttan sonra dürüst bir ekran: adresi söyle, gelen kutusunu ve spam klasörünü kontrol etmesini iste, yeniden gönder düğmesi sun (`supabase.auth.resend`).",
      "`signInWithPassword`'ten gelen `email_not_confirmed` ASLA ham gösterilmez: \"Önce e-postandaki doğrulama bağlantısına tıkla\" de ve yeniden gönderme yolunu göster.",
      "Doğrulama ekranında bir iletişim ya da destek bağlantısı olsun: e-postası hiç gelmeyen kullanıcı takılı kalmasın.",
      "`resetPasswordForEmail` ile normal bir şifremi-unuttum akışı kur.",
      "Yönlendirmeler ürünün kendi adresine döner; o adresin izin listesini SEN değil servis ayarlar.",
      "★ BAŞARISIZ GİRİŞ MESAJLARI — nedene göre ayır (bir founder, geri dönen bir kullanıcının giriş yapamadığını, ekranın ise tek bir yanlış cümle gösterdiğini bildirdi):",
      "  formun hata alanı, rota kapısının \"görmek için giriş yap …\" mesajından ayrıdır; o mesaj gerçek sonucun yerini ASLA almaz;",
      "  `invalid_credentials` → \"E-posta ya da şifre hatalı.\" ve görünür bir \"Şifreni mi unuttun?\" bağlantısı; bir hesabın var olup olmadığını ASLA belli etme;",
      "  `email_not_confirmed` → yeniden gönder düğmesini giriş ekranının kendisinde sun (hiç doğrulamamış kullanıcı kayıt sonrası ekrana geri dönemez);",
      "  hız sınırı (`over_email_send_rate_limit`, HTTP 429) → birkaç dakika sonra yeniden denemesini söyle; ham kod ve dakika hesabı YOK;",
      "  ağ ya da sunucu hatası → ürünün bağlanamadığını ve yeniden denemesini söyle; ASLA bir kimlik bilgisi hatası gibi yazma;",
      "  ASLA ham hata metni ya da kod yok; HER ZAMAN kullanıcının bir sonraki adımı var.",
    ]);
  }
  return bulletSection("EMAIL CONFIRMATION IS REQUIRED — BUILD SIGNUP ACCORDINGLY (founder-invisible, REQUIRED)", [
    "Applies ONLY when the product offers e-mail and password sign-up; otherwise IGNORE this block and add NO sign-up or confirmation screen.",
    "E-mail confirmation is ON in this product's backend and cannot be turned off: `signUp` usually returns NO session → signing up NEVER counts as signing in.",
    "After sign-up show an honest screen: name the address, ask to check the inbox and spam, and offer a resend button (`supabase.auth.resend`).",
    "`email_not_confirmed` from `signInWithPassword` is NEVER shown raw: say \"Click the confirmation link in your email first\" and show the resend path.",
    "The confirmation screen has a contact or support link, so a user whose mail never comes is not stuck.",
    "Build a normal forgotten-password flow with `resetPasswordForEmail`.",
    "Redirects return to the product's own address; its allow-list is set by the service, NOT by you.",
    "★ FAILED SIGN-IN MESSAGES — split by cause (a founder reported a returning user who could not sign in while the screen showed one wrong sentence):",
    "  the form's error slot is separate from the route gate's \"sign in to see …\" message, which NEVER replaces the real result;",
    "  `invalid_credentials` → \"Wrong email or password.\" with a visible \"Forgot your password?\" link; NEVER reveal whether an account exists;",
    "  `email_not_confirmed` → offer the resend button on the sign-in screen itself (a user who never confirmed cannot get back to the post-sign-up screen);",
    "  rate limit (`over_email_send_rate_limit`, HTTP 429) → say to try again in a few minutes; NO raw codes, NO minute arithmetic;",
    "  network or server failure → say the product could not connect and to try again; NEVER worded like a credentials error;",
    "  NEVER a raw error text or code; ALWAYS the user's next step.",
  ]);
}

export function appSecurityBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("UYGULAMA GÜVENLİĞİ (founder'a görünmez)", [
      "TÜM kullanıcı girdisi (formlar, URL parametreleri, yüklenen dosya adları, veritabanından geri okunan veri) GÜVENİLMEZDİR: doğrula ve normalleştir.",
      "Kullanıcı içeriği ASLA `dangerouslySetInnerHTML`, `innerHTML` ya da `eval`'e ulaşmaz.",
      "Kısıtlar (uzunluk, tür, izin verilen değerler) hem istemcide HEM row-level security'de ya da veritabanında geçerlidir.",
      "Ön yüz, herkese açık `VITE_*` anonim anahtarı dışında HİÇBİR sır tutmaz.",
      "★ Gizli anahtar isteyen dış bir API (yapay zekâ, e-posta ya da SMS, ödeme, çoğu ücretli API) ASLA istemciden çağrılmaz ve ASLA bir `VITE_` değişkeniyle verilmez: paketleyici bu değerleri herkese açık pakete gömer → anahtarı herkes okur.",
      "Bunun yerine bir Supabase edge function üzerinden geçer: `supabase/functions/<name>/index.ts` (Deno), anahtarı `Deno.env.get('X_API_KEY')` ile okur, yalnızca giriş yapmış kullanıcılar çağırabilsin diye `verify_jwt=true` kalır ve hız sınırı uygular.",
      "Uygulama onu Supabase adresinde `/functions/v1/<name>` altında, kullanıcının erişim belirteciyle çağırır.",
      "Giriş yapmış kullanıcı olmadan çağrılan bir fonksiyonun (örneğin bir webhook) ilk satırı tam olarak `// @nirab-public` olur ve isteği kendisi doğrular; diğer her fonksiyon JWT doğrulamasını korur.",
      "Anahtarı founder ayrıca (servis anahtarlarına) girer; kod ve spec yalnızca bir yer tutucu tutar.",
      "Bir kullanıcının başkalarına gösterilen içeriği kaçışlanır ya da temizlenir — en büyük risk stored XSS.",
      "`crypto.randomUUID()` ve `crypto.subtle` YALNIZCA güvenli bağlamlarda vardır (https ve localhost; LAN adresiyle açılan düz http sayfası ya da bazı gömülü web görünümleri değil) → istemci tarafı UUID için `crypto.getRandomValues` üzerine kurulu bir sürüm-4 yedeği gerekir.",
    ]);
  }
  return bulletSection("APP SECURITY HARDENING (founder-invisible)", [
    "ALL user input (forms, URL parameters, uploaded file names, data read back from the database) is UNTRUSTED: validate and normalise it.",
    "User content NEVER reaches `dangerouslySetInnerHTML`, `innerHTML` or `eval`.",
    "Constraints (length, type, allowed values) hold in the client AND in row-level security or the database.",
    "The front end holds NO secret beyond the public `VITE_*` anonymous key.",
    "★ An outside API that needs a secret key (AI, e-mail or SMS, payments, most paid APIs) is NEVER called from the client and NEVER set through a `VITE_` variable: the bundler inlines such values into the public bundle → anyone can read the key.",
    "Instead it goes through a Supabase edge function `supabase/functions/<name>/index.ts` (Deno) that reads the key with `Deno.env.get('X_API_KEY')`, keeps `verify_jwt=true` so that only signed-in users can call it, and rate-limits.",
    "The app calls it at the Supabase address under `/functions/v1/<name>` with the user's access token.",
    "A function called without a signed-in user (a webhook, for example) has exactly `// @nirab-public` as its first line and verifies the request itself; every other function keeps JWT verification.",
    "The founder enters the key separately (in the service keys); code and spec hold only a placeholder.",
    "Content from one user shown to others is escaped or sanitised — stored XSS is the top risk.",
    "`crypto.randomUUID()` and `crypto.subtle` exist ONLY in secure contexts (https and localhost; not a plain-http page reached through a LAN address, not some embedded web views) → a client-side UUID needs a version-4 fallback built on `crypto.getRandomValues`.",
  ]);
}

export function dataAccessSecurityBlock(lang: Lang, hasBackend: boolean): string {
  if (!hasBackend) return "";
  if (isTurkish(lang)) {
    return bulletSection("VERİ-ERİŞİM GÜVENLİĞİ (backend — founder'a görünmez)", [
      "★ İstemciden gelen bir değer ASLA bir PostgREST `.or()` ya da ham filtre metnine gömülmez: değer biçimlerini kullan (`.eq('col', x)`, `.in(...)`) ve beklenen id'leri UUID olarak doğrula.",
      "Bir filtre ASLA tek erişim sınırı değildir: sınır row-level security'dir.",
      "Security-definer bir fonksiyon row-level security'yi atlar → başında üyeliği, sahipliği ya da sırayı YENİDEN denetler.",
      "Kullanıcılar arası yazmalar YALNIZCA böyle fonksiyonlardan geçer, ASLA geniş bir istemci yazma politikasından değil.",
      "Erişimi bir üyelik satırının varlığı veriyorsa (`is_room_member`) ayrılma ya da çıkarılma o satırı SİLER; atma ya da yasaklama bir durum sütunuysa erişim o durumu da şart koşar.",
      "Silmeler tam id'yi hedefler: ASLA sahip ya da paylaşılan bir sütun üzerinden geniş silme, ASLA bir depolama önekinin toptan silinmesi.",
      "Hesap silmek ödemeleri, makbuzları ya da kayıtları ASLA zincirleme silmez: bunlar `user_id`'si ne birincil anahtar ne zorunlu olan bir arşiv ya da defter tablosuna kopyalanır ya da bağları koparılır.",
      "Hem oluşturanı hem sahibi olan bir satır `created_by` (eylemi yapan) ve `user_id` (kota ve faturalama) alanlarını tutar ve okuma politikasını `auth.uid() = user_id OR auth.uid() = created_by` olarak genişletir.",
      "Bir okumayı ya da politikayı gevşetmek ya da service role'e geçmek, tüm akışın yeniymiş gibi baştan denetlenmesini gerektirir.",
    ]);
  }
  return bulletSection("DATA-ACCESS SECURITY (backend — founder-invisible)", [
    "★ A client value is NEVER interpolated into a PostgREST `.or()` or raw filter string: use the value forms (`.eq('col', x)`, `.in(...)`) and validate expected ids as UUIDs.",
    "A filter is NEVER the only access boundary: row-level security is.",
    "A security-definer function bypasses row-level security → it re-checks membership, ownership or turn at its start.",
    "Cross-user writes go ONLY through such functions, NEVER through a broad client write policy.",
    "Where a membership row's existence grants access (`is_room_member`), leaving or removal DELETES the row; where a kick or ban is a status column, access also requires that status.",
    "Deletes target the exact id: NEVER a broad delete on an owner or shared column, NEVER a storage prefix wipe.",
    "Deleting an account NEVER cascades away payments, receipts or logs: they are copied to an archive or ledger table whose `user_id` is neither primary key nor required, or detached.",
    "A row with both a creator and an owner keeps `created_by` (the actor) and `user_id` (quota and billing) and widens its select policy to `auth.uid() = user_id OR auth.uid() = created_by`.",
    "Loosening a read or a policy, or switching to the service role, requires re-auditing the whole flow as if it were new.",
  ]);
}

export function loadResilienceBlock(lang: Lang, hasBackend: boolean): string {
  if (!hasBackend) return "";
  if (isTurkish(lang)) {
    return bulletSection("YÜK DAYANIKLILIĞI (backend — founder'a görünmez)", [
      "Migration'da filtrelenen, birleştirilen ve sıralanan sütunlara index; N+1 sorgu YOK; yalnızca gereken sütunlar, ASLA `select('*')`; istek başına ağır toplama YOK.",
      "★ HER liste okuması sayfalanır ya da sınırlanır (`.range()`), ASLA büyüyen bir tablonun tüm satırları okunmaz.",
      "Modül düzeyinde oluşturulan TEK bir Supabase istemcisi.",
      "Realtime abonelikleri filtrelenir ve bileşen kalkınca kaldırılır (`unsubscribe`, `removeChannel`).",
      "Arama ve otomatik kaydetme debounce edilir; düğmeler çift tıklamaya karşı devre dışı kalır ve istekler idempotent olur; bir yoklama önceki çağrısını bekler — ASLA sabit bir `setInterval` fırtınası.",
      "Yavaş ya da çöken bir backend ekranı ASLA dondurmaz: \"tekrar dene\" içeren net bir mesaj (net hata mesajı kurallarındaki gibi), bir iskelet ya da yükleniyor durumu, mümkünse iyimser güncellemeler.",
    ]);
  }
  return bulletSection("LOAD RESILIENCE (backend — founder-invisible)", [
    "Indexes in the migration on filtered, joined and sorted columns; NO N+1 queries; only the needed columns, NEVER `select('*')`; NO heavy aggregate per request.",
    "★ EVERY list read is paginated or limited (`.range()`), NEVER all rows of a growing table.",
    "ONE Supabase client, created at module level.",
    "Realtime subscriptions are filtered and removed on unmount (`unsubscribe`, `removeChannel`).",
    "Search and autosave are debounced; buttons are disabled against double clicks and requests are idempotent; a poll awaits its previous call — NEVER a fixed `setInterval` storm.",
    "A slow or failing backend NEVER freezes the screen: a clear message with \"try again\" (as the clear-error rules say), a skeleton or loading state, optimistic updates where possible.",
  ]);
}
