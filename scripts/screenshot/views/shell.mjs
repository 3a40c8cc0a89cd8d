// The shell's own views: the root view (at every type size too) and the crash screen.

import { defaultVariants, fontSizes } from "../variants.mjs";

export default [
  {
    name: "root",
    variants: [
      ...defaultVariants,
      ...fontSizes
        .filter((size) => size !== "md" && size !== "3xl")
        .flatMap((fontSize) => [
          { theme: "light", locale: "tr", fontSize },
          { theme: "dark", locale: "en", fontSize },
        ]),
    ],
  },
  {
    name: "crash",
    // The crash screen takes its texts once, when it appears: start each variant from a fresh
    // document (the preferences just set are kept) and provoke the failure there.
    prepare: async (app) => {
      await app.reload();
      await app.run(
        `window.__nirabTest.crashRender();
         await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`,
      );
    },
  },
];
