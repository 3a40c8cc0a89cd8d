import { describe, expect, it } from "vitest";

import { classifyError, errorMessages } from "./errors";

// Every sentence of the error table as the founder reads it, in both languages.
const sentences: [code: string, en: string, tr: string][] = [
  [
    "link-refused",
    "There was a link (symlink) in your product folder pointing somewhere else. Nirab didn't follow it, so nothing was written or read there. Ask for a change that removes the link, then try again.",
    "Ürün klasöründe başka bir yeri gösteren bir bağlantı (symlink) vardı; Nirab onu izlemedi, oraya hiçbir şey yazmadı ve oradan bir şey okumadı. Bağlantıyı kaldıran bir değişiklik iste, sonra yeniden dene.",
  ],
  [
    "invalid-url",
    "That isn't a valid project link (git URL). Please check it.",
    "Bu bir geçerli proje bağlantısı (git URL) değil. Bağlantıyı kontrol et.",
  ],
  [
    "clone-failed",
    "I couldn't download the project — is the link public and correct? Try again.",
    "Projeyi indiremedim — bağlantı herkese açık mı, doğru mu? Tekrar dene.",
  ],
  [
    "clone-network",
    "I couldn't reach the code host to download the project — check your internet connection and try again.",
    "Projeyi indirmek için kod sunucusuna ulaşamadım — internet bağlantını kontrol edip tekrar dene.",
  ],
  [
    "disallowed-dir",
    "I couldn't place this project in a safe location. Could you try again?",
    "Bu projeyi güvenli bir konuma yerleştiremedim. Tekrar dener misin?",
  ],
  [
    "dist-empty",
    "There was nothing to publish yet — let’s build the product first.",
    "Yayınlanacak bir şey bulamadım — önce ürünü kuralım.",
  ],
  [
    "too-many-files",
    "The package came out larger than expected to publish — this is on us to handle. Try again; if it persists, contact Support and we’ll sort it out.",
    "Yayınlanacak paket beklenenden büyük çıktı — bunu senin yerine bizim ele almamız gerekiyor. Tekrar dene; sürerse Destek’e yaz, hızlıca açalım.",
  ],
  [
    "too-large",
    "The package came out larger than expected to publish — this is on us to handle. Try again; if it persists, contact Support and we’ll sort it out.",
    "Yayınlanacak paket beklenenden büyük çıktı — bunu senin yerine bizim ele almamız gerekiyor. Tekrar dene; sürerse Destek’e yaz, hızlıca açalım.",
  ],
  [
    "no-index",
    "I couldn’t find a landing page to publish. Let’s try again.",
    "Yayınlanacak bir açılış sayfası bulamadım. Tekrar deneyelim.",
  ],
  [
    "unsupported-file",
    "Your product includes a file type we don’t support publishing yet — this is on us to handle. Try again; if it persists, contact Support and we’ll sort it out.",
    "Ürününde yayında henüz desteklemediğimiz bir dosya türü var — bunu senin yerine bizim çözmemiz gerekiyor. Tekrar dene; sürerse Destek’e yaz, hızlıca açalım.",
  ],
  [
    "build-failed",
    "Something went wrong while preparing to publish. You can try again.",
    "Yayına hazırlarken bir sorun çıktı. Tekrar deneyebilirsin.",
  ],
  [
    "build-timeout",
    "Preparing to publish took too long, so I stopped it. Try again; if it persists, contact Support.",
    "Yayına hazırlamak çok uzun sürdü, ben de durdurdum. Tekrar dene; sürerse Destek’e yaz.",
  ],
  [
    "no-url",
    "Publishing didn’t complete. You can try again.",
    "Yayın tamamlanamadı. Tekrar deneyebilirsin.",
  ],
  [
    "slug-invalid",
    "That publish address isn’t valid — use only lowercase letters, numbers and hyphens, and try another.",
    "Bu yayın adresi geçersiz — yalnız küçük harf, rakam ve tire kullanıp başka bir tane dene.",
  ],
  [
    "migrate-failed",
    "Something went wrong preparing your product’s database, so I didn’t fully publish. Try again; if it persists, contact Support.",
    "Ürününün veri tabanı hazırlanırken bir sorun oldu, bu yüzden tam yayınlamadım. Tekrar dene; sürerse Destek’e yaz.",
  ],
  [
    "deploy-state-unknown",
    "I couldn’t read your product’s publish status just now, so I didn’t publish anything, to avoid creating a second address. Try again shortly; if it persists, contact Support.",
    "Ürününün yayın durumunu şu an okuyamadım; ikinci bir adres oluşmasın diye hiçbir şey yayınlamadım. Birazdan tekrar dene; sürerse Destek’e yaz.",
  ],
  [
    "deploy-timeout",
    "Publishing timed out (slow or dropped connection). Check your connection and try again.",
    "Yayınlama zaman aşımına uğradı (internet yavaş ya da koptu). Bağlantını kontrol edip tekrar dene.",
  ],
  [
    "deploy-network",
    "The connection dropped while publishing. Check your internet and try again.",
    "Yayınlama sırasında bağlantı koptu. İnternetini kontrol edip tekrar dene.",
  ],
  [
    "deploy-failed-500",
    "An unexpected server error occurred while publishing. Try again shortly; if it persists, contact us.",
    "Yayınlama sırasında sunucuda beklenmeyen bir hata oldu. Birazdan tekrar dene; sürerse bize yaz.",
  ],
  [
    "deploy-failed-502",
    "The files couldn’t be uploaded to the server (a temporary issue). Try again shortly.",
    "Dosyalar sunucuya yüklenemedi (geçici bir sorun). Birazdan tekrar dene.",
  ],
  [
    "deploy-failed-503",
    "The publishing service is busy right now. Try again shortly.",
    "Yayın servisi şu an meşgul. Birazdan tekrar dene.",
  ],
  [
    "nirab-auth-required",
    "You need to connect your Nirab account first.",
    "Bu işlem için önce Nirab hesabına bağlanman gerekiyor.",
  ],
  [
    "backend_limit",
    "You’ve reached the limit of database-backed apps you can run at once. To make room, delete an app you no longer use (deleting it also removes that app’s cloud backend, freeing a slot). Still stuck? Contact us.",
    "Aynı anda kurabileceğin veritabanlı uygulama sınırına ulaştın. Yer açmak için artık kullanmadığın bir uygulamayı sil (silince o uygulamanın bulut altyapısı da kaldırılır, sınır boşalır). Yine de takılırsan bize yaz.",
  ],
  [
    "provision_rate",
    "Too many new product-infrastructure requests in a short time. Wait a moment and try again.",
    "Çok kısa sürede çok fazla yeni ürün altyapısı isteği geldi. Biraz bekleyip tekrar dene.",
  ],
  [
    "provision_capacity",
    "We’re temporarily at capacity for setting up new product infrastructure. Try again shortly; if it keeps happening, contact us.",
    "Şu an yeni ürün altyapısı kurmak için kapasitemiz geçici olarak dolu. Birazdan tekrar dene; sürerse bize yaz.",
  ],
  [
    "not-deployed",
    "You need to publish your product first. Take it live with \"Publish\", then try again.",
    "Bunun için önce ürününü yayına almalısın. \"Yayınla\" ile canlıya al, sonra tekrar dene.",
  ],
  [
    "backend-not-ready",
    "Your product’s database isn’t ready yet — wait a few seconds and try again.",
    "Ürününün veri tabanı henüz hazır değil — birkaç saniye bekleyip tekrar dene.",
  ],
  [
    "feature-unavailable",
    "This feature isn’t available right now. Try again shortly; if it persists, contact Support.",
    "Bu özellik şu an kullanılamıyor. Biraz sonra tekrar dene; sürerse Destek’e yaz.",
  ],
  [
    "no-backend",
    "This product doesn’t have a database yet, which this action needs. Contact Support and we’ll set it up.",
    "Bu ürünün henüz bir veri tabanı yok; bu işlem için gerekiyor. Destek’e yaz, birlikte kuralım.",
  ],
  [
    "backend-missing",
    "Your product’s database isn’t reachable right now — it’ll be set up again when you retry. If it persists, contact Support.",
    "Ürününün veri tabanına şu an ulaşılamıyor — tekrar denediğinde yeniden kurulacak. Sürerse Destek’e yaz.",
  ],
  [
    "stripe-key-invalid",
    "Your Stripe key wasn’t accepted — check it and enter it again.",
    "Stripe anahtarın kabul edilmedi — anahtarı kontrol edip yeniden gir.",
  ],
  [
    "domain-taken",
    "That domain is already in use. Try another one.",
    "Bu alan adı zaten kullanımda. Başka birini dene.",
  ],
  [
    "claude-max-turns",
    "This product didn’t finish in one pass — use “Continue where you left off” and I’ll pick up and finish it.",
    "Bu ürün tek geçişte bitmedi — \"Kaldığın yerden devam et\" ile kaldığım yerden sürdürüp tamamlayayım.",
  ],
  [
    "claude-run-error",
    "This step stopped before finishing. Use “Continue where you left off” to try again.",
    "Bu adım tamamlanamadan durdu. \"Kaldığın yerden devam et\" ile tekrar deneyebilirsin.",
  ],
  [
    "claude-timeout",
    "The AI took too long to answer, so I stopped it. Try again; if it keeps happening, contact Support.",
    "Yapay zekâ yanıt vermekte çok uzun sürdü, ben de durdurdum. Tekrar dene; sürerse Destek’e yaz.",
  ],
  [
    "claude-stopped",
    "Stopped. You can start it again whenever you like.",
    "Durduruldu. İstediğin zaman yeniden başlatabilirsin.",
  ],
  [
    "claude-budget-reached",
    "Building this product in one session reached the allotted AI budget and isn’t finished yet. You can start over, or reach out to support for help.",
    "Bu ürünü tek oturumda kurmak, ayrılan yapay-zekâ bütçesine ulaştı ve henüz tamamlanamadı. Baştan başlayabilir ya da destekten yardım isteyebilirsin.",
  ],
  [
    "claude-stuck-loop",
    "I caught myself repeating the same step and stopped rather than waste effort. Use “Continue where you left off” to try again.",
    "Bu adımda kendimi tekrar ederken buldum ve boşuna sürdürmemek için durdum. \"Kaldığın yerden devam et\" ile tekrar deneyebilirsin.",
  ],
  [
    "github-bad-token",
    "Your GitHub access token is invalid or lacks permission. Create a new token with the \"repo\" scope and try again.",
    "GitHub erişim anahtarın geçersiz ya da yetkisi yetersiz. \"repo\" izinli yeni bir anahtar oluşturup tekrar dene.",
  ],
  [
    "github-push-failed",
    "Couldn’t push the code to GitHub. Does your token have the \"repo\" scope? You can try again.",
    "Kod GitHub’a yüklenemedi. Anahtarın \"repo\" iznine sahip mi? Tekrar deneyebilirsin.",
  ],
  [
    "github-secret-blocked",
    "Your app signing key (Play upload key and passwords) was found in the project, so the upload to GitHub was stopped for safety — these secret files must not leave your computer. They’re safe locally; we can clean them up with support and try again.",
    "Uygulama imza anahtarın (Play yükleme anahtarı ve parolalar) projede bulunduğu için GitHub’a yükleme güvenlik gereği durduruldu — bu gizli dosyalar buluta çıkmamalı. Bunlar bilgisayarında güvende; destek ekibiyle birlikte temizleyip yeniden deneyebiliriz.",
  ],
  [
    "github-history-blocked",
    "An earlier version in your project’s history holds a file with keys, passwords or your product’s data (an .env file, a private key or a data export), so the upload to GitHub was stopped for safety — even deleted now, it would go up with the history. It’s safe on your computer; we can clean up the history with support and try again.",
    "Projenin geçmişindeki bir sürüm, anahtar, parola ya da ürününün verilerini tutan bir dosya (bir .env dosyası, bir özel anahtar ya da bir veri dışa aktarımı) içeriyor; bu yüzden GitHub’a yükleme güvenlik gereği durduruldu — dosya şimdi silinse de geçmişle birlikte yüklenirdi. Dosya bilgisayarında güvende; destek ekibiyle birlikte geçmişi temizleyip yeniden deneyebiliriz.",
  ],
  [
    "github-gitignore-unreadable",
    "Your project’s .gitignore file couldn’t be read as a file of the project (it’s a link (symlink) that leads outside the project or nowhere, or it can’t be opened), so the upload to GitHub was stopped — without its lines, files your project keeps out could go up too. Make .gitignore an ordinary file in the project folder, then try again.",
    "Projendeki .gitignore dosyası projenin bir dosyası olarak okunamadı (proje dışına ya da hiçbir yere giden bir bağlantı (symlink) ya da açılamıyor), bu yüzden GitHub’a yükleme durduruldu — içindeki satırlar olmadan projenin dışarıda tuttuğu dosyalar da yüklenebilirdi. .gitignore’u proje klasöründe sıradan bir dosya yap, sonra tekrar dene.",
  ],
  [
    "github-api",
    "Couldn’t reach GitHub right now. Try again shortly.",
    "GitHub’a şu an ulaşılamadı. Birazdan tekrar dene.",
  ],
  [
    "pricing-unreadable",
    "An answer came back for the pricing suggestion, but I couldn't read a price plan from it. Try again.",
    "Fiyat önerisi için bir yanıt geldi ama içinden bir fiyat planı okuyamadım. Tekrar dene.",
  ],
];

describe("the error sentences", () => {
  it("are the table's 45 codes, no more", () => {
    expect(sentences).toHaveLength(45);
    expect(Object.keys(errorMessages).sort()).toEqual(sentences.map(([code]) => code).sort());
  });

  it.each(sentences)("%s reads as written, in English and Turkish", (code, en, tr) => {
    expect(errorMessages[code]).toEqual({ en, tr });
    expect(classifyError(code, "en")).toEqual({ message: en, kind: "generic" });
    expect(classifyError(code, "tr")).toEqual({ message: tr, kind: "generic" });
  });
});

// The sandbox's start failing, in the native runner's words: a sentence of the founder's own,
// what bwrap said only as the detail kept for support.
describe("a sandbox that could not be made", () => {
  const en =
    "The protected space (sandbox) your product’s code runs in couldn’t be set up, so nothing of your product ran and nothing was lost. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details.";
  const tr =
    "Ürününün kodunun çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden ürününden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle.";

  it.each([
    "the sandbox could not be made: bwrap: loopback: Failed RTM_NEWADDR: No child processes",
    "the sandbox could not be made: /usr/bin/bwrap ended (exit code 1)",
    "the sandbox did not start within 10 s",
    "the sandbox's network could not be started: slirp4netns was not ready within the time a sandbox may take to start",
    "the sandbox's start said something unexpected: hello",
    "the sandbox's system-call filter could not be made (load)",
    "Error: the sandbox could not be made: bwrap: Creating new namespace failed: No space left on device",
    // The hand-over of the listening socket of the agent's relay and of a forwarded port.
    "the sandbox did not hand over the agent's AI relay",
    "the sandbox did not hand over the forwarded port's socket",
    "the agent's AI relay could not listen in the sandbox: Address already in use (os error 98)",
    "the forwarded port could not listen in the sandbox: Address already in use (os error 98)",
    "the agent's AI relay could not be started in the sandbox: Too many open files (os error 24)",
    "the forwarded port could not be started in the sandbox: Too many open files (os error 24)",
    // And of the proxy's forward, for a proxy address with credentials.
    "the sandbox did not hand over the proxy's socket",
    "the proxy could not listen in the sandbox: Address already in use (os error 98)",
    "the proxy could not be started in the sandbox: Too many open files (os error 24)",
  ])("%s", (said) => {
    expect(classifyError(said, "en")).toEqual({ message: en, kind: "generic", detail: said });
    expect(classifyError(new Error(said), "tr")).toEqual({ message: tr, kind: "generic", detail: said });
  });

  it.each([
    "the sandbox is ready",
    "bwrap: loopback: Failed RTM_NEWADDR: No child processes",
    "a sandbox could not be made of sand",
    "the forwarded port could not listen: the preview is not running",
  ])("leaves %s to the other rules", (said) => {
    expect(classifyError(said, "en").detail).toBeUndefined();
    expect(classifyError(said, "en").message).not.toBe(en);
  });
});
