// Every failure shown to the founder passes through classifyError: an error code of the table
// below, a sentence already in the founder's language, or whatever a tool, the service or the
// agent said, turned into one sentence in the founder's language and a kind that lets a screen
// decide what to offer (retry, account settings, contact).

import { useAuthStore } from "../account/authStore";

export type ErrorKind = "generic" | "config" | "billing" | "transient";

export interface LocalisedText {
  tr: string;
  en: string;
}

export interface ClassifiedError {
  message: string;
  kind: ErrorKind;
  // What the tool itself said, where the sentence stands in for it: for the details, for support.
  detail?: string;
}

// Tables with their own two texts take English when the language begins "en", else Turkish.
export function pickText(text: LocalisedText, language: string): string {
  return typeof language === "string" && language.startsWith("en") ? text.en : text.tr;
}

export const errorMessages: Record<string, LocalisedText> = {
  // The application follows no link in a product folder (the agent or a run may have put one
  // there, pointing anywhere): the read, copy or write through it was refused.
  "link-refused": {
    tr: "Ürün klasöründe başka bir yeri gösteren bir bağlantı (symlink) vardı; Nirab onu izlemedi, oraya hiçbir şey yazmadı ve oradan bir şey okumadı. Bağlantıyı kaldıran bir değişiklik iste, sonra yeniden dene.",
    en: "There was a link (symlink) in your product folder pointing somewhere else. Nirab didn't follow it, so nothing was written or read there. Ask for a change that removes the link, then try again.",
  },
  "invalid-url": {
    tr: "Bu bir geçerli proje bağlantısı (git URL) değil. Bağlantıyı kontrol et.",
    en: "That isn't a valid project link (git URL). Please check it.",
  },
  "clone-failed": {
    tr: "Projeyi indiremedim — bağlantı herkese açık mı, doğru mu? Tekrar dene.",
    en: "I couldn't download the project — is the link public and correct? Try again.",
  },
  // git itself said the host could not be reached: the link is not what went wrong.
  "clone-network": {
    tr: "Projeyi indirmek için kod sunucusuna ulaşamadım — internet bağlantını kontrol edip tekrar dene.",
    en: "I couldn't reach the code host to download the project — check your internet connection and try again.",
  },
  "disallowed-dir": {
    tr: "Bu projeyi güvenli bir konuma yerleştiremedim. Tekrar dener misin?",
    en: "I couldn't place this project in a safe location. Could you try again?",
  },
  "dist-empty": {
    tr: "Yayınlanacak bir şey bulamadım — önce ürünü kuralım.",
    en: "There was nothing to publish yet — let’s build the product first.",
  },
  "too-many-files": {
    tr: "Yayınlanacak paket beklenenden büyük çıktı — bunu senin yerine bizim ele almamız gerekiyor. Tekrar dene; sürerse Destek’e yaz, hızlıca açalım.",
    en: "The package came out larger than expected to publish — this is on us to handle. Try again; if it persists, contact Support and we’ll sort it out.",
  },
  "too-large": {
    tr: "Yayınlanacak paket beklenenden büyük çıktı — bunu senin yerine bizim ele almamız gerekiyor. Tekrar dene; sürerse Destek’e yaz, hızlıca açalım.",
    en: "The package came out larger than expected to publish — this is on us to handle. Try again; if it persists, contact Support and we’ll sort it out.",
  },
  "no-index": {
    tr: "Yayınlanacak bir açılış sayfası bulamadım. Tekrar deneyelim.",
    en: "I couldn’t find a landing page to publish. Let’s try again.",
  },
  "unsupported-file": {
    tr: "Ürününde yayında henüz desteklemediğimiz bir dosya türü var — bunu senin yerine bizim çözmemiz gerekiyor. Tekrar dene; sürerse Destek’e yaz, hızlıca açalım.",
    en: "Your product includes a file type we don’t support publishing yet — this is on us to handle. Try again; if it persists, contact Support and we’ll sort it out.",
  },
  "build-failed": {
    tr: "Yayına hazırlarken bir sorun çıktı. Tekrar deneyebilirsin.",
    en: "Something went wrong while preparing to publish. You can try again.",
  },
  "build-timeout": {
    tr: "Yayına hazırlamak çok uzun sürdü, ben de durdurdum. Tekrar dene; sürerse Destek’e yaz.",
    en: "Preparing to publish took too long, so I stopped it. Try again; if it persists, contact Support.",
  },
  "no-url": {
    tr: "Yayın tamamlanamadı. Tekrar deneyebilirsin.",
    en: "Publishing didn’t complete. You can try again.",
  },
  "slug-invalid": {
    tr: "Bu yayın adresi geçersiz — yalnız küçük harf, rakam ve tire kullanıp başka bir tane dene.",
    en: "That publish address isn’t valid — use only lowercase letters, numbers and hyphens, and try another.",
  },
  "migrate-failed": {
    tr: "Ürününün veri tabanı hazırlanırken bir sorun oldu, bu yüzden tam yayınlamadım. Tekrar dene; sürerse Destek’e yaz.",
    en: "Something went wrong preparing your product’s database, so I didn’t fully publish. Try again; if it persists, contact Support.",
  },
  "deploy-state-unknown": {
    tr: "Ürününün yayın durumunu şu an okuyamadım; ikinci bir adres oluşmasın diye hiçbir şey yayınlamadım. Birazdan tekrar dene; sürerse Destek’e yaz.",
    en: "I couldn’t read your product’s publish status just now, so I didn’t publish anything, to avoid creating a second address. Try again shortly; if it persists, contact Support.",
  },
  "deploy-timeout": {
    tr: "Yayınlama zaman aşımına uğradı (internet yavaş ya da koptu). Bağlantını kontrol edip tekrar dene.",
    en: "Publishing timed out (slow or dropped connection). Check your connection and try again.",
  },
  "deploy-network": {
    tr: "Yayınlama sırasında bağlantı koptu. İnternetini kontrol edip tekrar dene.",
    en: "The connection dropped while publishing. Check your internet and try again.",
  },
  "deploy-failed-500": {
    tr: "Yayınlama sırasında sunucuda beklenmeyen bir hata oldu. Birazdan tekrar dene; sürerse bize yaz.",
    en: "An unexpected server error occurred while publishing. Try again shortly; if it persists, contact us.",
  },
  "deploy-failed-502": {
    tr: "Dosyalar sunucuya yüklenemedi (geçici bir sorun). Birazdan tekrar dene.",
    en: "The files couldn’t be uploaded to the server (a temporary issue). Try again shortly.",
  },
  "deploy-failed-503": {
    tr: "Yayın servisi şu an meşgul. Birazdan tekrar dene.",
    en: "The publishing service is busy right now. Try again shortly.",
  },
  "nirab-auth-required": {
    tr: "Bu işlem için önce Nirab hesabına bağlanman gerekiyor.",
    en: "You need to connect your Nirab account first.",
  },
  "backend_limit": {
    tr: "Aynı anda kurabileceğin veritabanlı uygulama sınırına ulaştın. Yer açmak için artık kullanmadığın bir uygulamayı sil (silince o uygulamanın bulut altyapısı da kaldırılır, sınır boşalır). Yine de takılırsan bize yaz.",
    en: "You’ve reached the limit of database-backed apps you can run at once. To make room, delete an app you no longer use (deleting it also removes that app’s cloud backend, freeing a slot). Still stuck? Contact us.",
  },
  "provision_rate": {
    tr: "Çok kısa sürede çok fazla yeni ürün altyapısı isteği geldi. Biraz bekleyip tekrar dene.",
    en: "Too many new product-infrastructure requests in a short time. Wait a moment and try again.",
  },
  "provision_capacity": {
    tr: "Şu an yeni ürün altyapısı kurmak için kapasitemiz geçici olarak dolu. Birazdan tekrar dene; sürerse bize yaz.",
    en: "We’re temporarily at capacity for setting up new product infrastructure. Try again shortly; if it keeps happening, contact us.",
  },
  "not-deployed": {
    tr: "Bunun için önce ürününü yayına almalısın. \"Yayınla\" ile canlıya al, sonra tekrar dene.",
    en: "You need to publish your product first. Take it live with \"Publish\", then try again.",
  },
  "backend-not-ready": {
    tr: "Ürününün veri tabanı henüz hazır değil — birkaç saniye bekleyip tekrar dene.",
    en: "Your product’s database isn’t ready yet — wait a few seconds and try again.",
  },
  "feature-unavailable": {
    tr: "Bu özellik şu an kullanılamıyor. Biraz sonra tekrar dene; sürerse Destek’e yaz.",
    en: "This feature isn’t available right now. Try again shortly; if it persists, contact Support.",
  },
  "no-backend": {
    tr: "Bu ürünün henüz bir veri tabanı yok; bu işlem için gerekiyor. Destek’e yaz, birlikte kuralım.",
    en: "This product doesn’t have a database yet, which this action needs. Contact Support and we’ll set it up.",
  },
  "backend-missing": {
    tr: "Ürününün veri tabanına şu an ulaşılamıyor — tekrar denediğinde yeniden kurulacak. Sürerse Destek’e yaz.",
    en: "Your product’s database isn’t reachable right now — it’ll be set up again when you retry. If it persists, contact Support.",
  },
  "stripe-key-invalid": {
    tr: "Stripe anahtarın kabul edilmedi — anahtarı kontrol edip yeniden gir.",
    en: "Your Stripe key wasn’t accepted — check it and enter it again.",
  },
  "domain-taken": {
    tr: "Bu alan adı zaten kullanımda. Başka birini dene.",
    en: "That domain is already in use. Try another one.",
  },
  "claude-max-turns": {
    tr: "Bu ürün tek geçişte bitmedi — \"Kaldığın yerden devam et\" ile kaldığım yerden sürdürüp tamamlayayım.",
    en: "This product didn’t finish in one pass — use “Continue where you left off” and I’ll pick up and finish it.",
  },
  "claude-run-error": {
    tr: "Bu adım tamamlanamadan durdu. \"Kaldığın yerden devam et\" ile tekrar deneyebilirsin.",
    en: "This step stopped before finishing. Use “Continue where you left off” to try again.",
  },
  "claude-timeout": {
    tr: "Yapay zekâ yanıt vermekte çok uzun sürdü, ben de durdurdum. Tekrar dene; sürerse Destek’e yaz.",
    en: "The AI took too long to answer, so I stopped it. Try again; if it keeps happening, contact Support.",
  },
  "claude-stopped": {
    tr: "Durduruldu. İstediğin zaman yeniden başlatabilirsin.",
    en: "Stopped. You can start it again whenever you like.",
  },
  "claude-budget-reached": {
    tr: "Bu ürünü tek oturumda kurmak, ayrılan yapay-zekâ bütçesine ulaştı ve henüz tamamlanamadı. Baştan başlayabilir ya da destekten yardım isteyebilirsin.",
    en: "Building this product in one session reached the allotted AI budget and isn’t finished yet. You can start over, or reach out to support for help.",
  },
  "claude-stuck-loop": {
    tr: "Bu adımda kendimi tekrar ederken buldum ve boşuna sürdürmemek için durdum. \"Kaldığın yerden devam et\" ile tekrar deneyebilirsin.",
    en: "I caught myself repeating the same step and stopped rather than waste effort. Use “Continue where you left off” to try again.",
  },
  "github-bad-token": {
    tr: "GitHub erişim anahtarın geçersiz ya da yetkisi yetersiz. \"repo\" izinli yeni bir anahtar oluşturup tekrar dene.",
    en: "Your GitHub access token is invalid or lacks permission. Create a new token with the \"repo\" scope and try again.",
  },
  "github-push-failed": {
    tr: "Kod GitHub’a yüklenemedi. Anahtarın \"repo\" iznine sahip mi? Tekrar deneyebilirsin.",
    en: "Couldn’t push the code to GitHub. Does your token have the \"repo\" scope? You can try again.",
  },
  "github-secret-blocked": {
    tr: "Uygulama imza anahtarın (Play yükleme anahtarı ve parolalar) projede bulunduğu için GitHub’a yükleme güvenlik gereği durduruldu — bu gizli dosyalar buluta çıkmamalı. Bunlar bilgisayarında güvende; destek ekibiyle birlikte temizleyip yeniden deneyebiliriz.",
    en: "Your app signing key (Play upload key and passwords) was found in the project, so the upload to GitHub was stopped for safety — these secret files must not leave your computer. They’re safe locally; we can clean them up with support and try again.",
  },
  "github-history-blocked": {
    tr: "Projenin geçmişindeki bir sürüm, anahtar, parola ya da ürününün verilerini tutan bir dosya (bir .env dosyası, bir özel anahtar ya da bir veri dışa aktarımı) içeriyor; bu yüzden GitHub’a yükleme güvenlik gereği durduruldu — dosya şimdi silinse de geçmişle birlikte yüklenirdi. Dosya bilgisayarında güvende; destek ekibiyle birlikte geçmişi temizleyip yeniden deneyebiliriz.",
    en: "An earlier version in your project’s history holds a file with keys, passwords or your product’s data (an .env file, a private key or a data export), so the upload to GitHub was stopped for safety — even deleted now, it would go up with the history. It’s safe on your computer; we can clean up the history with support and try again.",
  },
  "github-gitignore-unreadable": {
    tr: "Projendeki .gitignore dosyası projenin bir dosyası olarak okunamadı (proje dışına ya da hiçbir yere giden bir bağlantı (symlink) ya da açılamıyor), bu yüzden GitHub’a yükleme durduruldu — içindeki satırlar olmadan projenin dışarıda tuttuğu dosyalar da yüklenebilirdi. .gitignore’u proje klasöründe sıradan bir dosya yap, sonra tekrar dene.",
    en: "Your project’s .gitignore file couldn’t be read as a file of the project (it’s a link (symlink) that leads outside the project or nowhere, or it can’t be opened), so the upload to GitHub was stopped — without its lines, files your project keeps out could go up too. Make .gitignore an ordinary file in the project folder, then try again.",
  },
  "github-api": {
    tr: "GitHub’a şu an ulaşılamadı. Birazdan tekrar dene.",
    en: "Couldn’t reach GitHub right now. Try again shortly.",
  },
  // The agent answered, but no pricing plan could be read from its answer.
  "pricing-unreadable": {
    tr: "Fiyat önerisi için bir yanıt geldi ama içinden bir fiyat planı okuyamadım. Tekrar dene.",
    en: "An answer came back for the pricing suggestion, but I couldn't read a price plan from it. Try again.",
  },
};

// Codes whose text names the file the failure is about. Such a failure travels as the code, a
// colon and the file (`namedFailure`), so it goes wherever a code goes (a thrown error, a store
// field) and reads as one sentence that says which file and what to do. The file name comes from
// the product folder: whoever makes the failure passes it made inert and cut to a line.
export const namedErrorMessages: Record<string, (file: string) => LocalisedText> = {
  // The upload keystore's passwords were found in a file that was about to leave the machine (the
  // built site, the GitHub export's history, the source zip, the investor's code snapshot).
  "signing-passwords-found": (file) => ({
    tr: `“${file}” dosyasında uygulama imza anahtarının parolaları var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Parolaları ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene.`,
    en: `The file “${file}” holds your app signing key’s passwords and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the passwords from your product’s code, then try again.`,
  }),
  // The same for the other secrets the application holds; the kind is named, never the value.
  "service-token-found": (file) => ({
    tr: `“${file}” dosyasında Nirab hesabının erişim anahtarı var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Bu anahtarı ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene.`,
    en: `The file “${file}” holds your Nirab account’s access token and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the token from your product’s code, then try again.`,
  }),
  "own-key-found": (file) => ({
    tr: `“${file}” dosyasında kendi Anthropic API anahtarın var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Anahtarı ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene.`,
    en: `The file “${file}” holds your own Anthropic API key and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the key from your product’s code, then try again.`,
  }),
  "code-host-token-found": (file) => ({
    tr: `“${file}” dosyasında bu yükleme için verdiğin GitHub erişim anahtarı var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Anahtarı ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene.`,
    en: `The file “${file}” holds the GitHub token you gave for this upload and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the token from your product’s code, then try again.`,
  }),
  "agent-login-found": (file) => ({
    tr: `“${file}” dosyasında kodlama asistanının kendi oturum bilgileri var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Bu bilgileri ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene.`,
    en: `The file “${file}” holds the coding agent’s own login and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the login from your product’s code, then try again.`,
  }),
  // The repository's history could not be checked: replacement refs, grafts or a shallow list
  // make git show other commits than a push would send.
  "github-history-hidden": (file) => ({
    tr: `Projenin git geçmişi “${file}” yüzünden olduğundan farklı görünüyor; gizli dosya kontrolü bu geçmişe güvenemeyeceği için GitHub’a yükleme güvenlik gereği durduruldu, hiçbir şey gönderilmedi. Destek’e yaz, geçmişi birlikte düzeltelim.`,
    en: `Your project’s git history is made to look different from what it is (by “${file}”), so the safety check can’t trust it and the upload to GitHub was stopped — nothing was sent. Contact support and we’ll put the history right with you.`,
  }),
};

export function namedFailure(code: string, file: string): string {
  return `${code}:${file}`;
}

export function isNamedFailure(text: string, code: string): boolean {
  return text.startsWith(`${code}:`);
}

function namedText(text: string): LocalisedText | null {
  const colon = text.indexOf(":");
  if (colon <= 0) return null;
  const code = text.slice(0, colon);
  return Object.hasOwn(namedErrorMessages, code) ? namedErrorMessages[code](text.slice(colon + 1)) : null;
}

export const genericErrorMessage: LocalisedText = {
  tr: "Bir sorun çıktı. Tekrar deneyebilirsin; sürerse bize yaz.",
  en: "Something went wrong. You can try again; if it persists, contact us.",
};

export const networkErrorMessage: LocalisedText = {
  tr: "Sunucuya ulaşılamadı. İnternetin açık görünüyorsa güvenlik yazılımı, iş/okul ağı ya da VPN engelliyor olabilir — en hızlı çözüm farklı bir ağ denemek (ör. telefonu hotspot yapıp bağlanmak). Sürerse Destek’e yaz, birlikte bakarız.",
  en: "Couldn’t reach the server. If your internet looks fine, security software, a work/school network or a VPN may be blocking it — the quickest fix is to try a different network (e.g. turn on your phone’s hotspot). If it persists, contact Support and we’ll help.",
};

export const errorKindMessages: Record<"transient" | "config" | "billing", LocalisedText> = {
  transient: {
    tr: "Şu an yoğunluk var ya da bağlantı geçici takıldı. Birkaç dakika bekleyip tekrar dene.",
    en: "There’s heavy load or a temporary hiccup right now. Wait a few minutes and try again.",
  },
  config: {
    tr: "Bir yapılandırma sorunu çıktı — tekrar denemek bunu düzeltmeyebilir. Destekle iletişime geçersen hızlıca bakarız.",
    en: "A configuration problem came up — retrying may not fix it. Contact support and we’ll look into it quickly.",
  },
  billing: {
    tr: "Bu işlem için bakiyen yeterli değil. Hesabından kredi yükleyip tekrar dene.",
    en: "Your balance isn’t enough for this. Add credits from your account and try again.",
  },
};

export const byokBillingMessage: LocalisedText = {
  tr: "Anthropic hesabındaki kredi bitmiş ya da yetersiz. Anthropic Console’dan kredi/ödeme ekleyip tekrar dene — bu Nirab bakiyesi değil; yapay zekâyı kendi anahtarınla çalıştırıyorsun.",
  en: "Your Anthropic account is out of (or low on) credit. Add credit/payment in the Anthropic Console and try again — this is not a Nirab balance; you run the AI with your own key.",
};

export const byokKeyRejectedMessage: LocalisedText = {
  tr: "Anthropic anahtarın geçersiz ya da reddedildi. Hesap panelinden anahtarı kontrol edip yeniden ekle.",
  en: "Your Anthropic key is invalid or was rejected. Check it and re-add it from the Account panel.",
};

export const managedAiOffMessage: LocalisedText = {
  tr: "Yapay zekâyı çalıştırmak için kendi Anthropic anahtarını ekle: Hesap → Anthropic anahtarı. (Nirab-yönetimli AI şu an kapalı; kendi anahtarınla doğrudan çalışırsın.)",
  en: "To run the AI, add your own Anthropic key: Account → Anthropic key. (Nirab-managed AI is currently off; you run directly with your own key.)",
};

export const spendCapMessage: LocalisedText = {
  tr: "Günlük harcama limitine ulaştın (güvenlik freni). Bakiyen yeterli olabilir — bu limit her gün sıfırlanır. Yarın tekrar dene ya da limitini yükseltmek için bize yaz.",
  en: "You’ve hit your daily spending limit (a safety cap). Your balance may be fine — this limit resets each day. Try again tomorrow, or contact us to raise it.",
};

export const statusMessages: Record<401 | 403 | 409 | 429, LocalisedText> = {
  401: {
    tr: "Bu işlem için yetkin doğrulanamadı. Hesabına yeniden bağlanıp tekrar dene.",
    en: "Couldn’t verify your access for this. Reconnect your account and try again.",
  },
  403: {
    tr: "Bu işlem için bakiyen/iznin yeterli değil. Hesabını kontrol et.",
    en: "Your balance/permission isn’t enough for this. Check your account.",
  },
  409: {
    tr: "Bu isim/alan zaten kullanımda. Başka birini dene.",
    en: "That name/domain is already in use. Try another one.",
  },
  429: {
    tr: "Çok sık denendi. Biraz bekleyip tekrar dene.",
    en: "Too many attempts. Wait a moment and try again.",
  },
};

// The sandbox a run goes in could not be made, so nothing of the product ran: the native runner's
// own words, which carry bwrap's line (kept for the details, never the sentence). The sentence
// names no button: each view that shows it has buttons of its own (the failure view says it with
// the one there that goes on). Besides bwrap's
// set-up, its network and its filter, a start fails where init does not hand over the listening
// socket of the agent's relay, of a forwarded port or of the proxy's forward, where that socket
// cannot listen inside, or where the relay or the forward cannot be started on it.
export const sandboxStartPattern =
  /\bthe sandbox(?:'s (?:network|start|system-call filter))? (?:could not be made|could not be started|did not start within|said something unexpected|did not hand over)|\b(?:the agent's AI relay|the forwarded port|the proxy) could not (?:listen|be started) in the sandbox\b/i;

export const sandboxStartMessage: LocalisedText = {
  tr: "Ürününün kodunun çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden ürününden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle.",
  en: "The protected space (sandbox) your product’s code runs in couldn’t be set up, so nothing of your product ran and nothing was lost. This is usually a passing hiccup on a very busy computer: try again. If it keeps happening, contact Support and include the details.",
};

// The shell's refusal of a link in a product folder (at the name or on the way) or of a path that
// leaves its product, and copy_file's own.
export const linkRefusalPattern =
  /\(os error 40\)|leaves its folder with "\.\."|reaches a confined folder other than by its own name|yolunda bir sembolik bağ var|' bir sembolik bağ\./;

export function isLinkRefusal(failure: unknown): boolean {
  return linkRefusalPattern.test(failureTextOf(failure));
}

export const managedAiOffPattern = /byok_required|nirab-managed ai is disabled/i;
export const spendCapPattern = /\b(spend_cap_exceeded|spend.?cap|cap.?exceeded|daily.?(?:spend.?)?(?:limit|cap))\b/i;
export const httpStatusPattern = /(?:deploy-failed-|\()\s*(\d{3})\)?/;
export const networkErrorPattern =
  /\b(load failed|failed to fetch|networkerror|network error|network request failed|the network connection was lost|could not connect|connection (?:refused|reset|lost|error)|err_)/i;
export const transientPattern =
  /\b(overloaded|rate.?limit|too many requests|temporarily unavailable|service unavailable|timeout|timed out|ETIMEDOUT|ECONNRESET|ECONNREFUSED|529|503|502|504)\b/i;
export const billingPattern = /\b(insufficient|quota exceeded|credit balance|out of credit|payment required|402)\b/i;
export const authConfigPattern =
  /\bissue with the selected model\b|\b(unauthorized|authentication|api.?key|permission denied|forbidden|401|403)\b|(?:(?:not.?found|invalid|unknown|unsupported|does ?n.?t exist)[^.]{0,24}\bmodel\b)|(?:\bmodel\b[^.]{0,24}(?:not.?found|invalid|unknown|unsupported|does ?n.?t exist))/i;
export const internalTextPattern =
  /\b(error:|exception|traceback|undefined is not|cannot read|ENOENT|EACCES|ECONN|ETIMEDOUT|npm err|node:|stack|\bat\s+\/|TypeError|SyntaxError|JSON\.parse|\bnull\b)\b|[{}[\]]|\n\s+at\s|https?:\/\/\S+\/\S+/i;

// Longer texts are not shown as they came: they are tool output, not a sentence.
export const maxShownRawLength = 200;

export function isByokMode(): boolean {
  return useAuthStore.getState().mode === "byok";
}

function failureTextOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (failure == null) return "";
  if (typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string")
    return (failure as { message: string }).message;
  return String(failure);
}

function billingMessage(): LocalisedText {
  return isByokMode() ? byokBillingMessage : errorKindMessages.billing;
}

function classify(text: string): { text: LocalisedText | null; kind: ErrorKind } {
  if (text === "") return { text: genericErrorMessage, kind: "generic" };
  if (Object.hasOwn(errorMessages, text)) return { text: errorMessages[text], kind: "generic" };
  const named = namedText(text);
  if (named) return { text: named, kind: "generic" };
  if (sandboxStartPattern.test(text)) return { text: sandboxStartMessage, kind: "generic" };
  const withoutStatus = text.replace(/\s*\(\d{3}\)\s*$/, "");
  if (Object.hasOwn(errorMessages, withoutStatus)) return { text: errorMessages[withoutStatus], kind: "generic" };
  if (linkRefusalPattern.test(text)) return { text: errorMessages["link-refused"], kind: "generic" };
  if (managedAiOffPattern.test(text)) return { text: managedAiOffMessage, kind: "config" };
  if (spendCapPattern.test(text)) return { text: spendCapMessage, kind: "billing" };
  const status = httpStatusPattern.exec(text);
  if (status) {
    const code = Number(status[1]);
    if (code === 401) return { text: statusMessages[401], kind: "config" };
    if (code === 402) return { text: billingMessage(), kind: "billing" };
    if (code === 403) return { text: statusMessages[403], kind: "billing" };
    if (code === 409) return { text: statusMessages[409], kind: "generic" };
    if (code === 413) return { text: errorMessages["too-large"], kind: "generic" };
    if (code === 429) return { text: statusMessages[429], kind: "transient" };
    if (code === 408 || code === 504 || code >= 500) return { text: errorKindMessages.transient, kind: "transient" };
    return { text: genericErrorMessage, kind: "generic" };
  }
  if (networkErrorPattern.test(text)) return { text: networkErrorMessage, kind: "transient" };
  if (transientPattern.test(text)) return { text: errorKindMessages.transient, kind: "transient" };
  if (billingPattern.test(text)) return { text: billingMessage(), kind: "billing" };
  if (authConfigPattern.test(text))
    return { text: isByokMode() ? byokKeyRejectedMessage : errorKindMessages.config, kind: "config" };
  if (internalTextPattern.test(text) || text.length > maxShownRawLength) return { text: genericErrorMessage, kind: "generic" };
  return { text: null, kind: "generic" };
}

// Never fails: any value yields a sentence and a kind.
export function classifyError(failure: unknown, language: string): ClassifiedError {
  const text = failureTextOf(failure).trim();
  const found = classify(text);
  const message = found.text ? pickText(found.text, language) : text;
  return sandboxStartPattern.test(text) ? { message, kind: found.kind, detail: text } : { message, kind: found.kind };
}

export function errorText(failure: unknown, language: string): string {
  return classifyError(failure, language).message;
}

// An action's own sentence in place of an unhelpful raw text.
export function errorTextOr(failure: unknown, language: string, fallback: LocalisedText): string {
  const text = failureTextOf(failure).trim();
  const found = classify(text);
  if (text === "" || found.text === null) return pickText(fallback, language);
  return pickText(found.text, language);
}
