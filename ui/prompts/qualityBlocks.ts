// The quality bar of every generated product: its memory files, tests, how the agent runs tools
// and words its summary, internationalisation, structure, error messages, metadata, legal pages,
// performance, analytics, README and git history, visual design and placeholder images. None of
// these blocks is ever empty; those that apply only to some products say so to the agent.

import { type Lang, bulletSection, isTurkish } from "./format";

export type Phase = "build" | "iterate";

export function productMemoryBlock(lang: Lang, phase: Phase | string): string {
  const first = phase === "build";
  if (isTurkish(lang)) {
    return bulletSection("ÜRÜN HAFIZASI (founder'a görünmez bakım)", [
      "Proje kökündeki `NIRAB-SPEC.md` HER ZAMAN güncel spec'tir (Markdown, sade dil); ürünün yaptığı şey değiştiğinde onu da güncelle.",
      "★ `NIRAB-SPEC.md`, arkasında hiçbir yorum olmadan, `json` işaretli tek bir çitli blokla BİTER: `{\"features\":[{\"name\":\"User sign-in\",\"status\":\"done\"}]}` biçiminde; özellik adları ürünün dilinde, `status` yalnızca \"done\" ya da \"planned\".",
      first
        ? "`NIRAB-CHANGELOG.md` dosyasını OLUŞTUR: ilk satırı bugünün tarihi ve \"İlk sürüm\"."
        : "`NIRAB-CHANGELOG.md` dosyasına TAM bir satır EKLE: tarih ve neyin değiştiği, sade dille (dosya yoksa önce oluştur).",
    ]);
  }
  return bulletSection("PRODUCT MEMORY (founder-invisible maintenance)", [
    "`NIRAB-SPEC.md` in the project root is ALWAYS the current spec (Markdown, plain language); update it whenever what the product does changes.",
    "★ `NIRAB-SPEC.md` ENDS, with no commentary after it, with one fenced block marked `json` of the form `{\"features\":[{\"name\":\"User sign-in\",\"status\":\"done\"}]}`; feature names in the product's language, `status` only \"done\" or \"planned\".",
    first
      ? "CREATE `NIRAB-CHANGELOG.md` with today's date and \"Initial version\" as its first line."
      : "APPEND exactly ONE line to `NIRAB-CHANGELOG.md`: the date and what changed, in plain language (create the file first if it is missing).",
  ]);
}

export function testsBlock(lang: Lang, phase: Phase | string): string {
  if (phase === "build") {
    if (isTurkish(lang)) {
      return bulletSection("TESTLER (regresyon kalkanı — ZORUNLU, founder'a görünmez)", [
        "Testler ZORUNLU: testsiz bir kurulum EKSİKTİR.",
        "Vitest'i geliştirme bağımlılığı olarak ekle ve paket betiği `\"test\": \"vitest run\"` olsun.",
        "★ Çekirdek bir akış ya da saf mantık üzerinde gerçek `it()` ve `expect()` iddiaları olan EN AZ bir gerçek test dosyası yaz — boş blok, yer tutucu ya da `it.skip` YOK. Turlar bitmeden ERKEN oluştur.",
        "Sonunda `npm test` ve `npm run build` İKİSİ DE geçer. Bu geçişte yazılmış yanlış bir test düzeltilebilir; gerçek bir hatayı gizlemek için ASLA test silinmez.",
      ]);
    }
    return bulletSection("TESTS (regression shield — REQUIRED, founder-invisible)", [
      "Tests are REQUIRED: a build without them is INCOMPLETE.",
      "Add Vitest as a development dependency and the package script `\"test\": \"vitest run\"`.",
      "★ Write at least ONE real test file with real `it()` and `expect()` assertions on a core flow or pure logic — no empty blocks, no placeholders, no `it.skip`. Create it EARLY, before the turns run out.",
      "At the end `npm test` and `npm run build` BOTH pass. A wrong test from this pass may be fixed; a test is NEVER deleted to hide a real bug.",
    ]);
  }
  if (isTurkish(lang)) {
    return bulletSection("TESTLER (regresyon — founder'a görünmez)", [
      "Değişen davranışı bir testle kapsa; testi olmayan bir ürün ilk gerçek test dosyasını ŞİMDİ alır (Vitest, `\"test\": \"vitest run\"`).",
      "★ Var olan testler ASLA silinmez ya da zayıflatılmaz: başarısız bir test KODUN düzeltileceği anlamına gelir; bir test yalnızca kapsadığı özellikle birlikte gider.",
      "`npm test` ve `npm run build` İKİSİ DE yeşil kalır.",
    ]);
  }
  return bulletSection("TESTS (regression — founder-invisible)", [
    "Cover the changed behaviour with a test; a product without tests gets its first real test file NOW (Vitest, `\"test\": \"vitest run\"`).",
    "★ Existing tests are NEVER deleted or weakened: a failing test means the CODE is fixed; a test goes only together with the feature it covered.",
    "`npm test` and `npm run build` BOTH stay green.",
  ]);
}

export function executionOutputBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("ÇALIŞTIRMA & FOUNDER-GÖRÜNÜR ÇIKTI (ZORUNLU — founder'a görünmez talimat)", [
      "`npm install`, `npm test` ve `npm run build` komutlarını SEN çalıştırırsın; ASLA çalıştıramadığını söyleme.",
      "★ ASLA `npm run dev` ya da uzun süre çalışan başka bir sunucu veya izleyici başlatma → takılır ve turu tüketir; önizlemeyi uygulama kendisi başlatır.",
      "Son özet founder'a OLDUĞU GİBİ gösterilir: kabuk komutu, `npm …`, kod, dosya yolu ya da terminal talimatı YOK; founder'a ASLA bir komut verme.",
      "Yapılamayan bir şey, sonucu olarak iş diliyle anlatılır.",
    ]);
  }
  return bulletSection("EXECUTION & FOUNDER-VISIBLE OUTPUT (REQUIRED — founder-invisible instruction)", [
    "You run `npm install`, `npm test` and `npm run build` YOURSELF; NEVER claim you cannot.",
    "★ NEVER start `npm run dev` or any other long-running server or watcher → it would hang and use up the turn; the application starts the preview itself.",
    "The final summary is shown VERBATIM to the founder: NO shell command, no `npm …`, no code, no file path, no terminal instruction; NEVER hand a command to the founder.",
    "What cannot be done is told as its outcome, in business language.",
  ]);
}

export function internationalizationBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("ULUSLARARASILAŞTIRMA (global-first — founder'a görünmez)", [
      "★ En baştan kullanıcıya görünen HER metin, varsayılan bir dille, bir sözlükten `t('key')` kalıbıyla gelir.",
      "JSX'te ya da kodda sabit yazılmış metin YOK.",
      "Yeni bir dil eklemek TEK bir sözlük dosyasını değiştirmektir.",
    ]);
  }
  return bulletSection("INTERNATIONALIZATION (global-first — founder-invisible)", [
    "★ From the start EVERY user-facing text comes from a dictionary through a `t('key')` pattern, with a default language.",
    "NO hard-coded text in JSX or code.",
    "Adding a language changes ONE dictionary file.",
  ]);
}

export function architectureBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("MİMARİ / MODÜLERLİK (founder'a görünmez — Gate 2)", [
      "Dosya başına tek sorumluluk; veri erişimi, arayüz ve iş mantığı ayrı (`components/`, `lib/` ya da `services/`, `hooks/`).",
      "Yaklaşık 300 satırı aşan dosya YOK; tekrarlanan mantık YOK.",
      "Veri çekme ve iş kuralları sunum bileşenlerinin DIŞINDA.",
      "Her değişiklik bu sınırlara doğru yeniden düzenler.",
      "★ Yeni bir geliştirici yolunu dakikalar içinde bulmalı: bu düzeni due-diligence mimari özeti okur.",
    ]);
  }
  return bulletSection("ARCHITECTURE / MODULARITY (founder-invisible — Gate 2)", [
    "One concern per file; data access, interface and business logic apart (`components/`, `lib/` or `services/`, `hooks/`).",
    "NO file over about 300 lines; NO duplicated logic.",
    "Data fetching and business rules OUTSIDE presentational components.",
    "Every change refactors toward these boundaries.",
    "★ A new developer must find their way within minutes: the due-diligence architecture summary reads this layout.",
  ]);
}

export function clearErrorsBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("NET HATA MESAJLARI (founder'a görünmez)", [
      "★ Genel mesaj YOK (\"Bir şeyler ters gitti\", \"Bir hata oluştu\", \"Hay aksi\"): her mesaj NE olduğunu ve sırada NE yapılacağını söyler, duruma özel.",
      "Örnekler: doğrulamada alan ve neden (\"Geçersiz e-posta — @ içermeli\"); \"Sunucuya ulaşılamadı, bağlantını kontrol edip tekrar dene\"; süresi dolmuş oturum yeniden giriş ister; \"Bu kayıt artık yok\"; \"Bu ad zaten alınmış\".",
      "Kullanıcıya ham teknik ayrıntı YOK — yalnızca konsola; TÜM mesajlar sözlükten gelir.",
      "Boş (\"Henüz kayıt yok — ilkini ekle\"), yükleniyor ve başarı durumları.",
      "Bir doğrulama hatası, girdi geçerli olur olmaz, form başarıyla gönderilince ya da kullanıcı yeniden yazınca kaybolur.",
      "İlk parçalarından sonra kesilen akışlı bir yanıt gelenleri KORUR ve yeniden deneme seçeneğiyle yarıda kalmış bir durum gösterir.",
      "Otomatik yeniden deneme YALNIZCA bir kez ve YALNIZCA idempotent ya da salt-okunur istekler için; veri yazan ya da kredi harcayan istek için ASLA.",
    ]);
  }
  return bulletSection("CLEAR ERROR MESSAGES (founder-invisible)", [
    "★ NO generic message (\"Something went wrong\", \"An error occurred\", \"Oops\"): every message says WHAT happened and WHAT to do next, specific to the case.",
    "Examples: validation names the field and the reason (\"Invalid email — must contain @\"); \"Couldn't reach the server, check your connection and try again\"; an expired session asks to sign in again; \"This record no longer exists\"; \"That name is already taken\".",
    "NO raw technical detail to the user — only to the console; ALL messages come from the dictionary.",
    "Empty (\"No records yet — add your first\"), loading and success states.",
    "A validation error disappears as soon as the input is valid, the form is sent successfully or the user types again.",
    "A streamed response that fails after its first chunks KEEPS what arrived and shows an interrupted state with a retry.",
    "An automatic retry ONLY once and ONLY for idempotent or read-only requests; NEVER for one that writes data or spends credits.",
  ]);
}

export function seoMetadataBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("SEO & SOSYAL METADATA (founder'a görünmez)", [
      "Her rota için sözlükten anlamlı bir `<title>` ve `<meta name=\"description\">`.",
      "Open Graph ve Twitter card etiketleri; görsel varlık yoksa paletle uyumlu üretilmiş bir görsel.",
      "Herkese açık içerikte (landing, marketplace, content) canonical URL ve `robots.txt`; çok sayıda herkese açık sayfa varsa bir sitemap.",
      "Girişin arkasındaki bir uygulamada yalnızca başlık ve açıklama.",
      "Sayfa başına TEK `<h1>`; gerçek gezinme, ana içerik ve altbilgi işaretleri (`<nav>`, `<main>`, `<footer>`).",
    ]);
  }
  return bulletSection("SEO & SOCIAL METADATA (founder-invisible)", [
    "A meaningful `<title>` and `<meta name=\"description\">` per route, from the dictionary.",
    "Open Graph and Twitter card tags; a palette-aligned generated image when there is no asset.",
    "Public content (landing, marketplace, content): canonical URL and `robots.txt`; a sitemap when there are many public pages.",
    "An app behind sign-in: title and description only.",
    "ONE `<h1>` per page; real navigation, main and footer landmarks (`<nav>`, `<main>`, `<footer>`).",
  ]);
}

export function legalPrivacyBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("HUKUK & GİZLİLİK (founder'a görünmez — kişisel veri toplanıyorsa)", [
      "Ürünün girişi, yüklemesi ya da saklanan kişisel verisi VARSA geçerlidir; yoksa bu bloğu yok say.",
      "Gizlilik politikası ve kullanım koşulları sayfaları (sade dilli şablonlar, sözlük anahtarları), altbilgiden bağlantılı.",
      "Onay bildirimi YALNIZCA zorunlu olmayan çerezler ya da analitik için.",
      "Giriş yapmış kullanıcının hesabını ve satırlarını silebileceği bir yol.",
      "Uydurma hukuki bilgiler (şirket adı, yetki alanı) yerine yer tutucular; bunları `NIRAB-CHANGELOG.md`'de not et.",
      "Yetişkin içerik: tek seferlik bir yaş sorusu (\"18 yaşında ya da daha büyük müsün?\"; hayır yanıtı içeriği gizli tutar), local storage'da hatırlanır.",
    ]);
  }
  return bulletSection("LEGAL & PRIVACY (founder-invisible — when the app collects personal data)", [
    "Applies WHEN the product has sign-in, uploads or stored personal data; otherwise ignore this block.",
    "Privacy-policy and terms pages (plain-language templates, dictionary keys), linked in the footer.",
    "A consent notice ONLY for non-essential cookies or analytics.",
    "A path for a signed-in user to delete their account and their rows.",
    "Placeholders instead of invented legal facts (company name, jurisdiction); note them in `NIRAB-CHANGELOG.md`.",
    "Adult content: a one-time age question (\"Are you 18 or older?\"; no keeps it hidden), remembered in local storage.",
  ]);
}

export function performanceBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("PERFORMANS TABANI (founder'a görünmez)", [
      "Rota düzeyinde kod bölme ve ağır ya da ekranın altındaki bileşenlerin tembel yüklenmesi (`React.lazy` ile `Suspense`).",
      "Doğru boyutta görseller, `loading=\"lazy\"`, modern biçimler; çok megabaytlık hero görseli YOK.",
      "İlk boyamada render'ı engelleyen iş YOK; kritik olmayan betikler ertelenir; küçük bir işlev için koca bir kütüphane YOK.",
      "★ Orta seviye bir telefonda hızlı ilk yükleme — inceleme bunu denetler.",
    ]);
  }
  return bulletSection("PERFORMANCE BASELINE (founder-invisible)", [
    "Route-level code splitting and lazy loading of heavy or below-the-fold components (`React.lazy` with `Suspense`).",
    "Images sized right, `loading=\"lazy\"`, modern formats; NO multi-megabyte hero.",
    "NO render-blocking work on first paint; non-critical scripts deferred; NO whole library for one small function.",
    "★ A fast first load on a mid-range phone — the review checks it.",
  ]);
}

export function productAnalyticsBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("ÜRÜN ANALİTİĞİ (founder'a görünmez — backend varsa)", [
      "YALNIZCA ürünün backend'i varsa geçerlidir; yoksa bu bloğu yok say.",
      "Anahtar olaylar (kayıt, aktivasyon, arketipin çekirdek eylemi, abonelik) ateşle-ve-unut biçiminde `app_events` tablosuna gider: yalnızca anonim insert, istemci select'i YOK — hata kaydı (`app_error_logs`) gibi kurulur: olay adı, zaman damgası ve isteğe bağlı kişisel olmayan bağlam.",
      "★ Bir olayda ASLA şifre, belirteç ya da ham kişisel veri yok.",
    ]);
  }
  return bulletSection("PRODUCT ANALYTICS (founder-invisible — when a backend exists)", [
    "Applies ONLY when the product has a backend; otherwise ignore this block.",
    "Key events (sign-up, activation, the archetype's core action, subscribing) go fire-and-forget into a table `app_events` with anonymous insert only and NO client select — built like the error log (`app_error_logs`): event name, timestamp and optional non-personal context.",
    "★ NEVER passwords, tokens or raw personal data in an event.",
  ]);
}

export function readmeGitBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("README & GİT GEÇMİŞİ (founder'a görünmez)", [
      "Kökte `README.md`: tek satırlık açıklama, nasıl çalıştırılır (`npm install`, `npm run dev`, `npm test`), kullanılan teknoloji ve `NIRAB-SPEC.md` bağlantısı.",
      "Henüz git deposu olmayan bir klasör önce `node_modules`, `dist` ve `.env`'i dışlayan bir `.gitignore` alır, SONRA `git init` ve mesajı değişiklik günlüğü satırından gelen ilk commit.",
    ]);
  }
  return bulletSection("README & GIT HISTORY (founder-invisible)", [
    "`README.md` in the root: a one-line description, how to run it (`npm install`, `npm run dev`, `npm test`), the stack and a link to `NIRAB-SPEC.md`.",
    "A folder that is not yet a git repository first gets a `.gitignore` that excludes `node_modules`, `dist` and `.env`, THEN `git init` and a first commit whose message comes from the changelog line.",
  ]);
}

export function premiumUiBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("PREMIUM ARAYÜZ TABANI (her zaman)", [
      "★ CSS değişkenleri ya da Tailwind token'larıyla bir tasarım sistemi (renk, boşluk, köşe yarıçapı, gölge, tipografik ölçek), HER YERDE yeniden kullanılır.",
      "Ayırt edici tipografi — genel Arial ya da Inter varsayılanı DEĞİL — bir başlık ve bir gövde yazı tipiyle.",
      "Vurgularla tek bir baskın renk; açık VE koyu tema.",
      "HER durumuyla yeniden kullanılabilir düğme, kart, girdi ve modal bileşenleri: hover, focus, active, disabled, loading; boş, yükleniyor ve hata görünümleri.",
      "Görünür bir odak halkası, etiketli kontroller, yeterli kontrast, en az 44 px dokunma hedefleri.",
      "Mobilden masaüstüne duyarlı; ham tarayıcı stili YOK, sıradan şablon görünümü YOK.",
      "Bu taban YALNIZCA marka kitinin, görsel referansın ya da web referansının açık bıraktığını doldurur.",
    ]);
  }
  return bulletSection("PREMIUM UI BASELINE (always)", [
    "★ A design system of CSS variables or Tailwind tokens (colour, spacing, radius, shadow, a typographic scale), reused EVERYWHERE.",
    "Distinctive typography — NOT the generic Arial or Inter default — with a display and a body font.",
    "One dominant colour with accents; a light AND a dark theme.",
    "Reusable button, card, input and modal components with EVERY state: hover, focus, active, disabled, loading; empty, loading and error views.",
    "A visible focus ring, labelled controls, sufficient contrast, touch targets of at least 44 px.",
    "Responsive from mobile to desktop; NO raw browser styling, NO generic template look.",
    "This baseline fills ONLY what the brand kit, a visual reference or a web reference leave open.",
  ]);
}

export function placeholderImagesBlock(lang: Lang): string {
  if (isTurkish(lang)) {
    return bulletSection("YER TUTUCU GÖRSEL STRATEJİSİ (founder varlık vermediğinde)", [
      "Founder gerçek görsel varlık VERMEDİYSE geçerlidir; marka kiti varsa onun dosyaları kullanılır.",
      "ASLA kırık bir `<img>`, dışarıdan bağlanmış bir stok fotoğraf ya da boş bir kutu.",
      "Çevrimdışı güvenli yer tutucular: logo olarak ürün adının tipografik bir wordmark'ı; görsel yuvalarında paletle uyumlu gradyanlar, geometrik SVG ya da satır içi simgeli desenler.",
      "★ Sunum görsellerine TEK bir yerden başvur: gerçek varlıklar onları tek noktada değiştirsin.",
      "Kullanıcı yüklemeleri gerçek yükleme olarak kalır.",
    ]);
  }
  return bulletSection("PLACEHOLDER IMAGE STRATEGY (when the founder gives no assets)", [
    "Applies WHEN the founder gave no real assets; with a brand kit, its files are used.",
    "NEVER a broken `<img>`, a hot-linked stock photo or an empty box.",
    "Offline-safe placeholders: a typographic wordmark of the product's name as the logo; palette-aligned gradients, geometric SVG or patterns with an inline icon in image slots.",
    "★ Reference presentational images from ONE place, so real assets replace them in one spot.",
    "User uploads stay real uploads.",
  ]);
}
