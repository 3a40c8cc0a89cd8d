// The founder's papers kept with their product, and what the AI cost: the outdated note and its
// button, the cost line beside a result and the product's total, English. Same keys as
// tr/papers.ts.

import type { SameShape } from "../types";
import type tr from "../tr/papers";

export default {
  build: {
    papers: {
      outdated: "Made before your latest change — make it again to match the product as it is now.",
      simOutdated: "These findings are from before your latest change — re-simulate to test the product as it is now.",
      regenerate: "Make it again",
    },
    cost: {
      line: "Cost: {{cost}}",
      total: "Total cost so far",
    },
  },
} satisfies SameShape<typeof tr>;
