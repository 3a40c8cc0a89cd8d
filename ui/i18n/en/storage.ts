// Texts of saving on this computer, English. Same keys as tr/storage.ts.

import type { SameShape } from "../types";
import type tr from "../tr/storage";

export default {
  storage: {
    unsaved:
      "Nirab couldn't save your latest changes on this computer — its storage may be full or read-only. Nothing is lost while Nirab stays open, and I'll save them as soon as I can.",
    retry: "Save again",
    startedUnwritable:
      "Nirab can't use its storage folder on this computer: your saved work may not all be shown, and nothing can be saved now. What is already saved is not lost. What you do now is kept only while Nirab stays open and will be lost when you close it. Make the folder below writable (or free up space on its disk), then close and reopen Nirab.",
    reason: "Details: {{reason}}",
    setAside:
      "Part of your saved list of products couldn't be read. Nirab kept it aside instead of deleting it, so Support can help you get it back.",
    setAsideOk: "OK",
  },
} satisfies SameShape<typeof tr>;
