// Blocks that shape a product by its kind: a structure line per archetype, an installable web
// app, a founder-only admin panel with its database security model, and turn-based multiplayer
// games whose state the database decides. The table, function and route names here are relied on
// elsewhere (`app_admins` marks a product as having a panel; the review checks the same names).

import { type Lang, bullets, bulletSection, isTurkish } from "./format";

const archetypeLines: Record<string, { tr: string; en: string }> = {
  saas: {
    tr: "SaaS: kenar çubuğu ya da üst çubuk düzeni; ana varlık için liste, detay ve oluştur/düzenle ekranları; boş, yükleniyor ve hata durumları; hesap ve ayarlar; girişin arkasında bir pano.",
    en: "SaaS: sidebar or top-bar layout; list, detail and create/edit screens for the main entity; empty, loading and error states; account and settings; a dashboard behind sign-in.",
  },
  marketplace: {
    tr: "Pazar yeri: arama ve filtreli ilanlar, ilan detayı, görselli ilan oluşturma, satıcı ve alıcı görünümleri; boş durum ve iskelet yükleme.",
    en: "Marketplace: listings with search and filter, listing detail, create a listing with images, seller and buyer views; empty state and skeleton loading.",
  },
  booking: {
    tr: "Rezervasyon: kaynak ya da hizmet listesi, müsaitlik takvimi, rezervasyon akışı (tarih ve saat seç, onayla), rezervasyonlarım; çift rezervasyonu engelle.",
    en: "Booking: a list of resources or services, an availability calendar, a booking flow (pick date and time, confirm), my bookings; prevent double booking.",
  },
  social: {
    tr: "Sosyal: profil, akış, görselli gönderi oluşturma, beğenme ve takip; boş durum ve iyimser güncellemeler.",
    en: "Social: profile, feed, create a post with images, like and follow; empty state and optimistic updates.",
  },
  content: {
    tr: "İçerik: okunaklı tipografiyle içerik listesi ve detayı, kategoriler ya da etiketler, girişin arkasında bir yazım paneli; SEO dostu başlıklar.",
    en: "Content: content list and detail with readable typography, categories or tags, an authoring panel behind sign-in; SEO-friendly titles.",
  },
  game: {
    tr: "Oyun: oyun döngüsü (canvas ya da Phaser), skor ve durum (başla, oyna, bitti), klavye ve dokunmatik kontroller, duyarlı canvas; liderlik tablosu gerekirse backend'i kullanır.",
    en: "Game: a game loop (canvas or Phaser), score and state (start, play, over), keyboard and touch controls, a responsive canvas; a leaderboard uses the backend if needed.",
  },
  landing: {
    tr: "Tanıtım sayfası: hero (tek satırlık değer ve bir eylem çağrısı), 3–4 bölüm (sorun, çözüm, sosyal kanıt); duyarlı, hızlı, statik.",
    en: "Landing: a hero (a one-line value and a call to action), 3 to 4 sections (problem, solution, social proof); responsive, fast, static.",
  },
};

export function archetypeBlock(lang: Lang, archetype: string): string {
  const line = Object.hasOwn(archetypeLines, archetype) ? archetypeLines[archetype] : undefined;
  if (!line) return "";
  return isTurkish(lang)
    ? bulletSection("ARKETİP TABANI (spec'i somutlaştır, ezme)", [line.tr])
    : bulletSection("ARCHETYPE BASELINE (instantiate the spec, do not override it)", [line.en]);
}

export function mobilePwaBlock(lang: Lang, pwa: boolean): string {
  if (!pwa) return "";
  if (isTurkish(lang)) {
    return bulletSection("MOBİL / PWA (kurulabilir uygulama)", [
      "Uygulamayı PWA yap: `vite-plugin-pwa`'yı otomatik güncellemeyle kurup yapılandır YA DA `public/manifest.webmanifest`'i elle yaz (`name`, `short_name`, `theme_color`, `background_color`, `display: \"standalone\"`, `start_url` \"/\", 192 ve 512 simgeleri) ve çevrimdışı önbellekli bir service worker ekle.",
      "`index.html` manifest bağlantısını, `width=device-width, initial-scale=1, viewport-fit=cover` içeren viewport meta etiketini ve bir tema rengini alır.",
      "Mobil öncelikli duyarlı tasarım (en az 44 px dokunma hedefleri, tek elle erişim); 192 ve 512 simgelerini üret.",
      "★ Hedef: \"Ana Ekrana Ekle\" ile kurulabilir, tam ekran, çevrimdışı açılır.",
    ]);
  }
  return bulletSection("MOBILE / PWA (installable app)", [
    "Make the app a PWA: install and configure `vite-plugin-pwa` with auto-update, OR write `public/manifest.webmanifest` by hand (`name`, `short_name`, `theme_color`, `background_color`, `display: \"standalone\"`, `start_url` \"/\", icons 192 and 512) plus a service worker with an offline cache.",
    "`index.html` gets the manifest link, the viewport meta tag with `width=device-width, initial-scale=1, viewport-fit=cover`, and a theme colour.",
    "Mobile-first responsive design (touch targets of at least 44 px, one-handed reach); generate the 192 and 512 icons.",
    "★ The goal: installable through \"Add to Home Screen\", full screen, opens offline.",
  ]);
}

function sqlText(value: string): string {
  return value.replace(/'/g, "''");
}

// The sign-in split, shared by the build and the preserve forms.
function adminSignInSplit(lang: Lang): string[] {
  if (isTurkish(lang)) {
    return [
      "★ Yönetici girişi ile normal giriş AYRI kalır (bir founder ikisinin karıştırıldığını bildirdi):",
      "  normal giriş ve kayıt ekranı yalnızca kullanıcının kendi işinden söz eder; ASLA panelden, yöneticiden ya da yönetimden bahsetmez ve panele yakın hiçbir yere bağlantı vermez;",
      "  yönetici girişi YALNIZCA `/admin` altında vardır ve başlığı bunu söyler (\"Yönetici girişi\");",
      "  `/admin`'de giriş yapmış yönetici olmayan bir kullanıcı, hesabın yönetici olmadığını söyleyen tek net bir cümle ve ürüne dönüş yolu görür — ASLA sessiz bir yönlendirme ya da boş bir ekran;",
      "  normal girişten sonra kullanıcı kendi alanına düşer, yönetici olduğu için ASLA `/admin`'e gönderilmez; bir yönetici normal ekranları da kullanabilir.",
    ];
  }
  return [
    "★ Admin sign-in and normal sign-in stay APART (a founder reported that the two were mixed up):",
    "  the normal sign-in and sign-up screen speaks only of the user's own business; it NEVER mentions a panel, admin or management and links nowhere near the panel;",
    "  admin sign-in exists ONLY under `/admin` and its title says so (\"Admin sign-in\");",
    "  a signed-in non-admin on `/admin` gets one clear sentence that the account is not an admin and a way back to the product — NEVER a silent redirect or a blank screen;",
    "  after a normal sign-in the user lands in their own area and is NEVER sent to `/admin` for being an admin; an admin can still use the normal screens.",
  ];
}

export function adminPanelBlock(lang: Lang, admin: boolean, adminEmail: string, entities: readonly string[]): string {
  if (!admin) return "";
  const tr = isTurkish(lang);
  const managed = entities.length ? entities.join(", ") : tr ? "ana veri türleri" : "the main data types";
  const seed = adminEmail
    ? `\`insert into admin_emails (email) values ('${sqlText(adminEmail)}') on conflict do nothing;\``
    : "";
  if (tr) {
    return bulletSection("YÖNETİM PANELİ (/admin — founder-only, GÜVENLİK-KRİTİK)", [
      `Yönetilen veri türleri: ${managed}. Founder bunları iş diliyle yönetir.`,
      "★ GERÇEK erişim denetimi row-level security ve security-definer fonksiyonlardır; istemci denetimi YALNIZCA arayüz içindir (`/admin`'i zorlayan yönetici olmayan biri başka kullanıcının satırını görmez, yönetici fonksiyonları hata fırlatır).",
      "Backend migration'ında (`supabase/migrations/0001_init.sql`):",
      "  yönetici rol tablosu `app_admins` (`user_id uuid primary key references auth.users on delete cascade`) ve izin listesi `admin_emails` (`email text primary key`, küçük harfle saklanır);",
      "  `is_admin()` fonksiyonu: `language sql`, `security definer`, `stable`, `set search_path = public`; `app_admins`'te `auth.uid()` için satır varsa true; execute yetkisi `public`'ten geri alınır, `authenticated` ve `anon`'a verilir. Definer olduğu için `app_admins`'i row-level security olmadan okur → özyinelemeye giremez; `anon`'un ona ihtiyacı var çünkü misafirin okuyabildiği yönetilen bir tablonun yönetici politikası onu çağırır (misafir için false);",
      "  kayıt tetikleyicisi: `auth.users` üzerinde `after insert or update of email_confirmed_at` çalışan security-definer bir fonksiyon; YALNIZCA `email_confirmed_at` doluysa VE küçük harfli e-posta `admin_emails` içindeyse kullanıcıyı `app_admins`'e ekler (`on conflict do nothing`). E-posta doğrulanmadan ASLA yönetici yetkisi verilmez → yoksa founder'ın adresini önce kaydettiren bir saldırgan yönetici olur. E-posta doğrulaması açıktır ve platform ayarlar; kayıt ekranları e-posta doğrulama bloğunu izler;",
      seed
        ? `  tohum: ek bir yönetici için TEK ifade ${seed} — bu kişi tetikleyici üzerinden yönetici olur; founder oraya ASLA eklenmez;`
        : "  tohum YOK: spec bir yönetici e-postası vermedi, `admin_emails` BOŞ kalır; founder oraya ASLA eklenmez;",
      "  servis, migration ya da yayınlama sırasında founder'ı KENDİSİ yönetici yapar → migration hiçbir founder yöneticisi kurmaz ve üründe \"yönetici ol\" ya da sahiplenme ekranı YOKTUR; founder masaüstü uygulamasının \"Yönetim panelini aç\" düğmesiyle girer;",
      "  politikalar: `app_admins` `is_admin()` olduğunda okunabilir; `admin_emails`'te row-level security açık ve HİÇ politika yok (ona yalnızca tetikleyici ve tohum ulaşır); ikisinde de istemci insert, update ya da delete politikası YOK;",
      "  her yönetilen tablo kendi-satırı politikasını KORUR ve EK olarak `create policy admin_all_<table> on <table> for select using (is_admin());` alır (izin veren politikalar OR ile birleşir: kullanıcılar kendi satırlarını, yöneticiler hepsini görür);",
      "  moderasyon ve kullanıcılar arası diğer yazmalar YALNIZCA `if not is_admin() then raise exception 'not admin'; end if;` ile başlayan security-definer fonksiyonlardan geçer — örneğin `admin_delete_<entity>(p_id)` ve `admin_ban_user(p_user)` — her birinin ardından revoke ve grant ifadeleri; kullanıcılar arası istemci yazma politikası YOK.",
      "`/admin` rotası founder-only'dir ve ürünün geri kalanı yalnızca misafir girişi kullansa bile (oyunlar) kendi e-posta girişi vardır. Açılışta `supabase.rpc('is_admin')` çağırır: false yanıtı, alanın yöneticiler için olduğunu iş diliyle söyleyerek ürünün ana sayfasına götürür; oturumu kapalı bir ziyaretçi bir giriş formu ve yönetici giriş bağlantısının masaüstü uygulamasından geldiği ipucunu görür (sahiplenme ya da kurulum düğmesi YOK).",
      "Her yönetilen tür için panel moderasyon eylemli (sil, gizle, onayla) bir liste, basit arama ve sayfalama gösterir; ASLA ham SQL ya da tablo adı; rakamlar iş diliyle (yeni kullanıcılar, kaçı işaretlenmiş ilanlar).",
      ...adminSignInSplit(lang),
    ]);
  }
  return bulletSection("ADMIN PANEL (/admin — founder-only, SECURITY-CRITICAL)", [
    `Managed data types: ${managed}. The founder manages them in business language.`,
    "★ The REAL access control is row-level security plus security-definer functions; the client check is ONLY for the interface (a non-admin who forces `/admin` sees no other user's rows, and the admin functions raise).",
    "In the backend migration (`supabase/migrations/0001_init.sql`):",
    "  the admin role table `app_admins` (`user_id uuid primary key references auth.users on delete cascade`) and the allow-list `admin_emails` (`email text primary key`, stored lower-case);",
    "  the function `is_admin()`: `language sql`, `security definer`, `stable`, `set search_path = public`; true when `app_admins` has a row for `auth.uid()`; execute revoked from `public` and granted to `authenticated` and `anon`. As a definer it reads `app_admins` without row-level security → it cannot recurse; `anon` needs it because a guest-readable managed table's admin policy calls it (for a guest it is false);",
    "  a sign-up trigger: a security-definer function run `after insert or update of email_confirmed_at` on `auth.users`; ONLY when `email_confirmed_at` is set AND the lower-cased e-mail is in `admin_emails` does it insert the user into `app_admins` (`on conflict do nothing`). Admin is NEVER granted before the e-mail is confirmed → otherwise an attacker who registers the founder's address first becomes admin. E-mail confirmation is on and set by the platform; the sign-up screens follow the e-mail confirmation block;",
    seed
      ? `  the seed, for an extra admin who becomes admin through the trigger: ONE statement ${seed}; the founder is NEVER added there;`
      : "  NO seed: the spec gives no admin e-mail, so `admin_emails` stays EMPTY; the founder is NEVER added there;",
    "  the service makes the founder an admin ITSELF when it migrates or deploys → the migration sets up NO founder admin and the product has NO \"become admin\" or claim screen; the founder enters through the desktop application's \"Open admin panel\" button;",
    "  policies: `app_admins` readable where `is_admin()`; `admin_emails` with row-level security on and NO policy (only the trigger and the seed reach it); NO client insert, update or delete policy on either;",
    "  each managed table KEEPS its own-row policy and gets an ADDITIONAL `create policy admin_all_<table> on <table> for select using (is_admin());` (permissive policies combine with OR: users see their rows, admins see all);",
    "  moderation and other cross-user writes go ONLY through security-definer functions that begin with `if not is_admin() then raise exception 'not admin'; end if;` — for example `admin_delete_<entity>(p_id)` and `admin_ban_user(p_user)` — each followed by revoke and grant statements; NO client write policy across users.",
    "The `/admin` route is founder-only and has its own e-mail sign-in, even when the rest of the product uses guest sign-in only (games). On opening it calls `supabase.rpc('is_admin')`: a false answer leads back to the product's home with a business-language message that the area is for admins; a signed-out visitor sees a sign-in form and the hint that the admin sign-in link comes from the desktop application (NO claim or bootstrap button).",
    "For each managed type the panel shows a list with moderation actions (delete, hide, approve), simple search and pagination; NEVER raw SQL or table names; figures in business language (new users, listings with how many flagged).",
    ...adminSignInSplit(lang),
  ]);
}

// The change prompt decides when a product has a panel; the flag is accepted and not read.
export function adminPanelPreserveBlock(lang: Lang, _admin?: boolean): string {
  if (isTurkish(lang)) {
    return bulletSection("YÖNETİM PANELİ (koru — bu app'in founder-only /admin'i var, GÜVENLİK-KRİTİK)", [
      "Yeni bir yönetilen tablo kendi-satırı politikasını KORUR ve `is_admin()` kullanan kendi `admin_all_<table>` select politikasını alır.",
      "Kullanıcılar arası ya da moderasyon amaçlı yeni bir eylem YALNIZCA yönetici denetimiyle (`if not is_admin() then raise exception 'not admin'; end if;`) başlayan security-definer bir fonksiyondur; ASLA geniş bir istemci yazma politikası.",
      "★ `is_admin()` (security definer, `anon` ve `authenticated`'a verilmiş) ve doğrulanmış-e-posta tetikleyicisi OLDUKLARI GİBİ kalır: gerçek yaptırım row-level security'dir, `/admin` kapısı yalnızca arayüzdür.",
      ...adminSignInSplit(lang),
      "İki giriş ASLA tek bir formda birleştirilmez.",
    ]);
  }
  return bulletSection("ADMIN PANEL (preserve — this app has a founder-only /admin, SECURITY-CRITICAL)", [
    "A new managed table KEEPS its own-row policy and gets its own `admin_all_<table>` select policy using `is_admin()`.",
    "A new cross-user or moderation action is ONLY a security-definer function that begins with the admin check (`if not is_admin() then raise exception 'not admin'; end if;`); NEVER a broad client write policy.",
    "★ `is_admin()` (security definer, granted to `anon` and `authenticated`) and the confirmed-e-mail trigger stay AS THEY ARE: row-level security is the real enforcement, the `/admin` gate is only interface.",
    ...adminSignInSplit(lang),
    "The two sign-ins are NEVER merged into one form.",
  ]);
}

export function adminPanelChangeBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("YÖNETİM PANELİ (koşullu — bu değişiklik founder-only /admin YÖNETİM yüzeyi getiriyorsa GÜVENLİK-KRİTİK)", [
      "YALNIZCA bu değişiklik bir yönetim yüzeyi ekliyorsa geçerlidir (örneğin founder'ın kullanıcıları ya da içeriği yönetmesi veya denetlemesi); yönetim yüzeyi eklemeyen bir değişiklik bu bloğu YOK SAYAR.",
      "O zaman yeni bir migration'da modeli kısaca kur: `app_admins`; `is_admin()` (security definer, `stable`, `set search_path = public`, `authenticated` ve `anon`'a verilmiş); kendi-satırı politikasını koruyan ek `admin_all_<table>` politikaları; kullanıcılar arası yazmalar YALNIZCA önce `is_admin()`'i sınayan definer fonksiyonlardan; `admin_emails` ile doğrulanmış-e-posta tetikleyicisi.",
      "Kendi e-posta girişi olan, normal girişten ayrı, founder-only bir `/admin` rotası.",
      "★ Kimse yönetici YAPILMAZ ve sahiplenme ekranı KURULMAZ: founder'ı servis yönetici yapar.",
    ]);
  }
  return bulletSection("ADMIN PANEL (conditional — if THIS change introduces a founder-only /admin MANAGEMENT surface, SECURITY-CRITICAL)", [
    "Applies ONLY when this change adds a management surface (for example letting the founder manage or moderate users or content); a change that adds no management surface IGNORES this block.",
    "Then build the model in short, in a new migration: `app_admins`; `is_admin()` (security definer, `stable`, `set search_path = public`, granted to `authenticated` and `anon`); additive `admin_all_<table>` policies that keep the own-row policy; cross-user writes ONLY through definer functions that test `is_admin()` first; the confirmed-e-mail trigger with `admin_emails`.",
    "A founder-only `/admin` route with its own e-mail sign-in, apart from the normal sign-in.",
    "★ NOBODY is made admin and NO claim screen is built: the service makes the founder an admin.",
  ]);
}

// No heading: four bullets appended to both multiplayer texts.
export function clientIdentityBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return `\n${bullets([
      "İSTEMCİ KİMLİĞİ (aynı cihaz / çok sekme — KRİTİK, oyunu kilitler): hangi oyuncunun \"ben\" olduğu Supabase oturumundan gelir (`supabase.auth.getUser()` ve kullanıcının id'si), ASLA paylaşılan local storage'a yazılmış bir \"currentPlayer\" ya da profilden değil: aynı tarayıcının ikinci sekmesi onun üzerine yazar, iki sekme de kendini aynı kişi sanır, kurucu kendi etiketini kaybeder ve oda sonsuza kadar başlamayı bekler. \"Sen\" rozeti HER ZAMAN bir satırın `user_id`'sini oturumdaki kullanıcının id'siyle karşılaştırmaktan gelir.",
      "Sekme başına tek kimlik: Supabase istemcisi `createClient(url, key, { auth: { storage: window.sessionStorage } })` ile oluşturulur, böylece her sekme kendi anonim misafirini alır (tek cihazdaki iki sekme iki oyuncudur); yenileme oturumu korur, kapatılmış bir sekmenin misafiri yeniden katılır; oyuncu durumu (etkin oda, düzenlenen profil) bileşen durumunda ya da session storage'da yaşar, ASLA paylaşılan local storage'da değil.",
      "Oda kodunun yanında bir \"Kopyala\" düğmesi; `navigator.clipboard.writeText(code)` sonrasında yaklaşık 2 saniye sonra eski haline dönen görünür bir onay.",
      "Kodla katılma, kodu gönderme anında kontrollü bileşen durumundan okur (ASLA eski bir referanstan ya da DOM'dan), kırpar ve büyük harfe çevirir; alan boşken düğme devre dışı kalır → hızlı yazıp tıklamak ilk denemede asla \"oda bulunamadı\" demez.",
    ])}`;
  }
  return `\n${bullets([
    "CLIENT IDENTITY (same device / multiple tabs — CRITICAL, locks the game): which player \"I\" am comes from the Supabase session (`supabase.auth.getUser()` and the user's id), NEVER from a \"currentPlayer\" or profile written to shared local storage: a second tab of the same browser would overwrite it, both tabs would take themselves for the same person, the host would lose their own label and the room would stay waiting to start for ever. The \"You\" badge ALWAYS comes from comparing a row's `user_id` with the session user's id.",
    "One identity per tab: the Supabase client is created with `createClient(url, key, { auth: { storage: window.sessionStorage } })`, so every tab gets its own anonymous guest (two tabs on one device are two players); a reload keeps the session, a closed tab's guest joins again; player state (active room, a profile being edited) lives in component state or session storage, NEVER in shared local storage.",
    "A \"Copy\" button beside the room code; after `navigator.clipboard.writeText(code)` a visible confirmation that reverts after about 2 seconds.",
    "Joining by code reads the code from controlled component state at submit time (NEVER a stale reference or the DOM), trims it and upper-cases it, and the button stays disabled while the field is empty → a quick type-and-click never reports that the room was not found on the first try.",
  ])}`;
}

export function turnBasedMultiplayerBlock(lang: Lang, multiplayer: boolean): string {
  if (!multiplayer) return "";
  if (isTurkish(lang)) {
    return (
      bulletSection("SIRA-TABANLI ÇOK OYUNCULU (Supabase Realtime + OTORİTELİ Postgres)", [
        "Oyunda birkaç oyuncu tek oturumda sırayla oynar (hamleler dönüşümlüdür; gerçek zamanlı refleks oyunu yok). İstemci ASLA otorite değildir: her hamle veritabanında doğrulanır ve sıra orada, atomik olarak ilerletilir.",
        "Backend migration'ı (`supabase/migrations/0001_init.sql`) ayrıca şunları oluşturur:",
        "  `game_rooms`: `id uuid primary key default gen_random_uuid()`; `code text unique not null` (kısa bir katılma kodu, örneğin 6 harf); `status text not null default 'waiting'` (waiting, active, finished); `host_id uuid not null references auth.users`; `current_turn uuid references auth.users` (sıranın kimde olduğu); `state jsonb not null default '{}'` (otoriter tahta, tek doğruluk kaynağı); `winner_id uuid references auth.users`; `created_at timestamptz default now()`;",
        "  `room_players`: `room_id uuid references game_rooms on delete cascade`; `user_id uuid references auth.users`; `seat int not null` (0, 1, … oyuncu sırası); `primary key (room_id, user_id)`; `unique (room_id, seat)`;",
        "  `game_moves`, yalnızca eklenen bir denetim kaydı: `id bigint generated always as identity primary key`; `room_id uuid references game_rooms on delete cascade`; `player_id uuid references auth.users`; `move jsonb not null`; `created_at timestamptz default now()`.",
        "Bu üç tablo odanın üyelerine görünen PAYLAŞILAN durumdur: backend bölümünün kendi-satırı kuralı burada GEÇERLİ DEĞİL; `game_rooms` ve `game_moves`'ta `user_id` yok, `room_players`'ta var ama görünürlüğü üyelikten gelir.",
        "★ Üyelik fonksiyonu ZORUNLU ve İLK yazılır: `is_room_member(p_room uuid)`, `language sql`, `security definer`, `stable`, `set search_path = public`; `room_players`'ta oda `auth.uid()` ile varsa true; execute `public`'ten geri alınır, `authenticated`'a verilir. Definer olduğu için `room_players`'ın kendi select politikasında çağrılabilir; o politikadaki doğrudan bir `room_players` alt sorgusu veritabanının sonsuz özyineleme hatasını verir.",
        "Üç tablonun hepsinde o fonksiyonla row-level security: `game_rooms` `is_room_member(id) or status = 'waiting'` olduğunda okunabilir (bekleyen bir oda katılmadan önce kodla bulunabilir); `room_players` ve `game_moves` `is_room_member(room_id)` olduğunda okunabilir. İstemci insert, update ya da delete politikası YOK: her yazma aşağıdaki fonksiyonlardan geçer.",
        "Migration'daki otoriter fonksiyonlar, hepsi security definer ve `set search_path = public`:",
        "  `create_room()`: bir oda oluşturur, çağıranı 0 numaralı koltuğa kurucu olarak ekler, benzersiz bir kod üretir, odanın id'sini döndürür;",
        "  `join_room(p_code text)`: önce odanın id'sini ve durumunu kodla `for update` ile seçer (satır kilidi eşzamanlı katılmaları sıraya sokar; yoksa ikisi aynı boş koltuğu okur ve bir oyuncu ham bir unique ihlaliyle düşer); durum waiting değilse hata fırlatır; çağıranı sıradaki boş koltuğa koyar (dolu oda ya da zaten üye olan hata fırlatır); yeterli oyuncu girince durumu active, `current_turn`'ü 0 numaralı koltuktaki oyuncu yapar;",
        "  `make_move(p_room uuid, p_move jsonb)`: oda satırını `for update` ile kilitler; durumun active olduğunu, `current_turn = auth.uid()` olduğunu (yoksa `raise exception 'not your turn'`), çağıranın üye olduğunu ve hamlenin mevcut duruma göre oyunun kurallarınca geçerli olduğunu denetler; sonra durumu günceller, `game_moves`'a ekler ve ya bir kazanan ya da beraberlik kaydeder (`winner_id`, durum finished) ya da `current_turn`'ü sıradaki oyuncuya geçirir — hepsi tek bir transaction'da;",
        "  her fonksiyon execute yetkisini `public`'ten geri alıp `authenticated`'a vererek biter. İstemci hamleyi `supabase.rpc('make_move', { p_room, p_move })` ile yapar ve dönen hatayı iş diline çevirir (\"Sıra sende değil\", \"Geçersiz hamle\").",
        "Canlı güncellemeler: migration'da `alter publication supabase_realtime add table game_rooms, game_moves;`; odaya girerken istemci adı \"room:\" artı oda id'si olan bir kanala abone olur — `game_rooms` için odanın id'sine, `game_moves` için odaya filtrelenmiş `postgres_changes`; her değişiklik tahtayı sunucunun durumundan yeniden çizer, ASLA istemcinin tahmininden değil; kanal bileşen kalkınca kaldırılır.",
        "Bekleme ekranında lobi varlığı: kanalın presence senkronu ve kullanıcı id'sinin izlenmesiyle, ek tablo YOK.",
        "Akış: oda kur, kodu paylaş ya da kodla katıl, herkes gelince başla, sıra göstergesi (sen ya da rakip), hamle, canlı güncelleme, kazanan ekranı; bağlantı kopunca yeniden abone ol; sıra oyuncuda değilken hamle kontrolleri kilitlidir, son otorite sunucuda kalır.",
      ]) + clientIdentityBlock(lang)
    );
  }
  return (
    bulletSection("TURN-BASED MULTIPLAYER (Supabase Realtime + AUTHORITATIVE Postgres)", [
      "The game needs several players taking turns in one session (moves alternate; no real-time reflex play). The client NEVER holds authority: every move is validated and the turn advanced in the database, atomically.",
      "The backend migration (`supabase/migrations/0001_init.sql`) also creates:",
      "  `game_rooms`: `id uuid primary key default gen_random_uuid()`; `code text unique not null` (a short join code, for example 6 letters); `status text not null default 'waiting'` (waiting, active, finished); `host_id uuid not null references auth.users`; `current_turn uuid references auth.users` (whose turn it is); `state jsonb not null default '{}'` (the authoritative board, the single source of truth); `winner_id uuid references auth.users`; `created_at timestamptz default now()`;",
      "  `room_players`: `room_id uuid references game_rooms on delete cascade`; `user_id uuid references auth.users`; `seat int not null` (0, 1, … the player order); `primary key (room_id, user_id)`; `unique (room_id, seat)`;",
      "  `game_moves`, an append-only audit: `id bigint generated always as identity primary key`; `room_id uuid references game_rooms on delete cascade`; `player_id uuid references auth.users`; `move jsonb not null`; `created_at timestamptz default now()`.",
      "These three tables are SHARED state visible to the room's members: the own-row rule of the backend section does NOT apply; `game_rooms` and `game_moves` have no `user_id`, and `room_players` has one but its visibility comes from membership.",
      "★ The membership function is REQUIRED and written FIRST: `is_room_member(p_room uuid)`, `language sql`, `security definer`, `stable`, `set search_path = public`; true when `room_players` has the room with `auth.uid()`; execute revoked from `public` and granted to `authenticated`. Being a definer it can be called inside `room_players`' own select policy without the database's infinite-recursion error, which a direct `room_players` sub-query in that policy would raise.",
      "Row-level security on all three tables through that function: `game_rooms` readable when `is_room_member(id) or status = 'waiting'` (a waiting room can be found by code before joining); `room_players` and `game_moves` readable when `is_room_member(room_id)`. NO client insert, update or delete policy: every write goes through the functions below.",
      "The authoritative functions, all security definer with `set search_path = public`, in the migration:",
      "  `create_room()`: creates a room, adds the caller as the host in seat 0, generates a unique code, returns the room id;",
      "  `join_room(p_code text)`: FIRST selects the room's id and status by code with `for update` (the row lock serialises concurrent joins, which would otherwise read the same free seat and fail one player with a raw unique violation); raises unless the status is waiting; puts the caller into the next free seat (a full room or an existing member raises); once enough players are in, sets the status to active and `current_turn` to the player in seat 0;",
      "  `make_move(p_room uuid, p_move jsonb)`: locks the room row with `for update`; checks that the status is active, that `current_turn = auth.uid()` (else `raise exception 'not your turn'`), that the caller is a member, and that the move is legal by the game's rules against the current state; then updates the state, appends to `game_moves`, and either records a winner or a draw (`winner_id`, status finished) or advances `current_turn` to the next player — all in one transaction;",
      "  each function ends by revoking execute from `public` and granting it to `authenticated`. The client makes a move with `supabase.rpc('make_move', { p_room, p_move })` and turns the returned error into business language (\"Not your turn\", \"Invalid move\").",
      "Live updates: `alter publication supabase_realtime add table game_rooms, game_moves;` in the migration; on entering a room the client subscribes to a channel named \"room:\" plus the room id for `postgres_changes` on `game_rooms` filtered by the room's id and on `game_moves` filtered by the room; every change re-renders the board from the server's state, NEVER from the client's prediction; the channel is removed on unmount.",
      "Lobby presence on the waiting screen through the channel's presence sync and tracking of the user id, with NO extra table.",
      "The flow: create a room, share the code or join by code, start when everyone is in, a turn indicator (you or the opponent), move, live update, winner screen; re-subscribe after a disconnect; the move controls are locked while it is not the player's turn, the server staying the final authority.",
    ]) + clientIdentityBlock(lang)
  );
}

// The change form: keeps the game's authority where the build put it.
export function multiplayerAuthoritySection(lang: Lang): string {
  if (isTurkish(lang)) {
    return (
      bulletSection("ÇOK OYUNCULU OTORİTE (koru — bu sıra-tabanlı bir oyun)", [
        "Oyun tabloları (`game_rooms`, `room_players`, `game_moves`) üyelere görünen PAYLAŞILAN durum olarak kalır: yeni tablolar için kendi-satırı kuralı bunlara UYGULANMAZ (görünürlük `is_room_member` ile; bir politikadaki doğrudan `room_players` alt sorgusu özyinelemeye girer).",
        "Her yeni hamle ya da durum yazması YALNIZCA security-definer fonksiyonlardan geçer, ASLA doğrudan bir istemci yazma politikasından.",
        "★ Yeni bir hamle türü ya da kural `make_move` içindeki sıra denetimini (`current_turn = auth.uid()` ve satır kilidi) ve geçerlilik denetimini KORUR; otorite ASLA istemciye geçmez.",
      ]) + clientIdentityBlock(lang)
    );
  }
  return (
    bulletSection("MULTIPLAYER AUTHORITY (preserve — this is a turn-based game)", [
      "The game tables (`game_rooms`, `room_players`, `game_moves`) remain member-visible SHARED state: the own-row rule for new tables does NOT apply to them (visibility through `is_room_member`; a direct `room_players` sub-query in a policy recurses).",
      "Every new move or state write goes ONLY through security-definer functions, NEVER a direct client write policy.",
      "★ A new move type or rule KEEPS the turn check inside `make_move` (`current_turn = auth.uid()` and the row lock) and the legality check; authority NEVER moves to the client.",
    ]) + clientIdentityBlock(lang)
  );
}
