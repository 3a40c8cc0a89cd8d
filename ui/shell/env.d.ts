// True only in the interface of the program's test build (see vite.config.ts).
declare const __NIRAB_TESTING__: boolean;
