import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The built folder is embedded into the native binary; a single script module and a single
// stylesheet keep the asset table small and the start-up to three requests.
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
    rollupOptions: { output: { inlineDynamicImports: true } },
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
