// Texts of saving on this computer, English. Same keys as tr/storage.ts.

import type { SameShape } from "../types";
import type tr from "../tr/storage";

export default {
  storage: {
    unsaved:
      "Nirab couldn't save your latest changes on this computer — its storage may be full or read-only. Nothing is lost while Nirab stays open, and I'll save them as soon as I can.",
    retry: "Save again",
  },
} satisfies SameShape<typeof tr>;
