import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The built folder is embedded into the native binary. The start-up script holds what the first
// screen needs; views opened later come as chunks of their own (every import() is a cut point),
// fetched from the same embedded table when first shown. One stylesheet for all of them: it is
// small, and a view never waits for its styles.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The test build of the program carries page hooks for end-to-end tests (a way to provoke a
  // render failure, direct store access); in a release build they are compiled out.
  define: { __NIRAB_TESTING__: JSON.stringify(process.env.NIRAB_UI_TESTING === "1") },
  base: "/",
  build: {
    outDir: process.env.NIRAB_UI_OUT ?? "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    // Scripts with only ASCII characters are held by the engine one byte per character; a single
    // Turkish letter left in a chunk would make it hold the whole chunk as two bytes per
    // character. Non-ASCII characters leave as \u escapes (the strings at run time are the same).
    rolldownOptions: { output: { minify: { compress: true, mangle: true, codegen: { asciiOnly: true } } } },
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**"],
    restoreMocks: true,
    setupFiles: ["./shell/testing/vitest.setup.ts"],
    passWithNoTests: true,
    // View tests render whole screens; a loaded or two-core machine needs more than the default 5 s.
    testTimeout: 30_000,
  },
});
