// The Google Play upload guide shown beside the packaging buttons. The upload itself is the
// founder's own work in the Play Console; the guide walks through it and names no host.

export const playUploadGuideTr = `# Uygulamanı Google Play'e yükle

İmzalı \`app-release.aab\` dosyan hazır. Mağazaya yükleme senin elinde ve tamamen tıklamayla yapılıyor; kod yazman gerekmiyor.

## 1. Google Play geliştirici hesabı aç

Play Console'da bir geliştirici hesabı aç. Bir kerelik 25 USD kayıt ücreti var; her yıl yenilenmez.

## 2. Yeni uygulama oluştur

"Uygulama oluştur" de; uygulamanın adını, varsayılan dilini ve ücretsiz mi ücretli mi olacağını seç.

## 3. Play Uygulama İmzalama'yı açık bırak

Asıl imza anahtarını Google saklar. Sen, Nirab'ın senin için ürettiği yükleme anahtarıyla imzalarsın. Yükleme anahtarını kaybedersen Google onu sıfırlayabilir.

## 4. İmzalı paketi yükle

- **Üretim** bölümüne gir ve **Yeni sürüm oluştur** de.
- "Klasörü aç" ile bulduğun \`app-release.aab\` dosyasını sürükleyip bırak.
- Sürüm notlarını yaz ve **İncele** de.

## 5. Mağaza sayfasını doldur

- Açıklama, ekran görüntüleri, simge ve kategori.
- Gizlilik politikası bağlantısı.
- İçerik derecelendirme anketi ve veri güvenliği formu.
- Sonra **İncelemeye gönder** de. İnceleme birkaç saatten birkaç güne kadar sürer.

## Uyarı: \`nirab-signing/\` klasörünü yedekle

- \`nirab-signing/upload-keystore.jks\`: yükleme anahtarın.
- \`nirab-signing/keystore.json\`: anahtarın şifreleri.

Bu klasör yalnızca bu bilgisayarda var. Kaybedersen uygulamana güncelleme yükleyemezsin. Kod deposuna asla gönderilmez; yedeğini kendin al.
`;

export const playUploadGuideEn = `# Upload your app to Google Play

Your signed \`app-release.aab\` is ready. The store upload is yours to do, and it is all clicks; no code is needed.

## 1. Open a Google Play developer account

Open a developer account in the Play Console. There is a one-time registration fee of 25 USD; it does not renew yearly.

## 2. Create a new app

Choose "Create app"; pick the app's name, its default language, and whether it is free or paid.

## 3. Keep Play App Signing on

Google keeps the real signing key. You sign with the upload key that Nirab generated for you. If you ever lose the upload key, Google can reset it.

## 4. Upload the signed package

- Go to **Production** and choose **Create new release**.
- Drop in the \`app-release.aab\` you find with "Open folder".
- Write the release notes and choose **Review**.

## 5. Fill in the store listing

- Description, screenshots, icon and category.
- A link to your privacy policy.
- The content rating questionnaire and the data safety form.
- Then choose **Send for review**. Review takes from a few hours to a few days.

## Warning: back up the \`nirab-signing/\` folder

- \`nirab-signing/upload-keystore.jks\`: your upload key.
- \`nirab-signing/keystore.json\`: its passwords.

This folder exists only on this computer. If you lose it, you cannot upload updates to your app. It is never pushed to the code repository; keep a backup yourself.
`;

export function playUploadGuide(lang: string): string {
  return lang === "tr" ? playUploadGuideTr : playUploadGuideEn;
}
