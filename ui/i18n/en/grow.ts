// Texts of the Grow tab, English. Same keys as tr/grow.ts.

import type { SameShape } from "../types";
import type tr from "../tr/grow";

export default {
  payments: {
    enableCta: "Enable payments",
  },
  serviceSecrets: {
    cta: "Enter service keys ({{count}})",
  },
  domain: {
    cta: "Connect custom domain",
  },
  build: {
    native: {
      title: "Phone app (Android)",
      hint: "Turn your product into an Android app: first a test package to try on your phone, then a signed package for Google Play.",
      groupPackage: "App package",
      ctaApk: "Build a test package",
      ctaAab: "Build the Play Store package",
      packaging: "Building…",
      cancel: "Stop",
      reveal: "Open folder",
      guide: "Upload guide",
      groupStore: "Store content",
      listing: "Generate store listing",
      listingBusy: "Writing the store listing…",
      shots: "Capture store screenshots",
      shotsBusy: "Capturing screenshots…",
      icon: "Prepare app icon (512)",
      iconBusy: "Preparing the icon…",
      feature: "Create feature graphic (1024×500)",
      featureBusy: "Creating the feature graphic…",
      assetsReveal: "Open store files folder",
      readyApk: "Your test package is ready: copy app-debug.apk to your phone and install it.",
      readyAab: "Your signed Play Store package is ready: upload app-release.aab in the Play Console.",
      error: "I couldn't build the Android package. You can try again.",
      installStudio: "Download Android Studio",
      recheck: "I installed it, try again",
      sdkForce: "Try anyway",
      listingError: "I couldn't generate the store listing. You can try again.",
      listingReady: "Your store listing is ready and saved to store-assets/play-listing.md.",
      listingReadyNoFile: "Your store listing is ready but couldn't be saved to a file; you can copy it below.",
      shotsReady: "{{n}} phone screenshots from different screens are ready.",
      shotsReadyOne: "Your app has a single screen; {{n}} phone screenshots of it are ready.",
      shotsNoPreview: "Screenshots are taken from the running preview: start the preview first.",
      shotsNoTool: "Capturing screenshots needs Chrome/Chromium on your computer; it doesn’t seem to be installed.",
      shotsError: "I couldn't capture the screenshots. You can try again.",
      iconReady: "The 512×512 app icon is ready.",
      iconNotFound: "I couldn't find a 512×512 icon in the product. You can also add the icon by hand in the Play Console.",
      iconError: "I couldn't prepare the app icon. You can try again.",
      featureReady: "The 1024×500 feature graphic is ready.",
      featureError: "I couldn't create the feature graphic. You can try again.",
    },
  },
} satisfies SameShape<typeof tr>;
