// Founder documents: the product dossier, its viewer and the PDF export, Turkish. Same keys as
// en/documents.ts.

import type { DictionaryArea } from "../types";

export default {
  build: {
    // Every panel's PDF: the converter's sandbox could not be made.
    pdfSandbox: "PDF oluşturulamadı: PDF aracının çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: tekrar dene. Sürerse Destek’e yaz; ayrıntıları ekle.",
    dd: {
      create: "Ürün dosyası oluştur",
      generating: "Ürün dosyası hazırlanıyor…",
      ready: "Ürün dosyası hazır.",
      open: "Dosyayı görüntüle",
      error: "Ürün dosyası oluşturulamadı. Tekrar dene; sürerse Destek'e yaz.",
      viewTitle: "Ürün dosyası",
      copy: "Kopyala",
      copied: "Kopyalandı ✓",
      pdfDownload: "PDF indir",
      pdfWorking: "PDF hazırlanıyor…",
      print: "Yazdır / PDF",
      openFile: "Dosyayı aç",
      reveal: "Klasörde göster",
      pdfNoConverter: "PDF aracı bulunamadı. Dosyaya kaydetmek için “Yazdır / PDF”yi kullan.",
      pdfError: "PDF oluşturulamadı. Tekrar dene.",
    },
  },
} satisfies DictionaryArea;
