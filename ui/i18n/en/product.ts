// Texts of the Product tab, English. Same keys as tr/product.ts.

import type { SameShape } from "../types";
import type tr from "../tr/product";

export default {
  build: {
    iterate: {
      zoneIntro:
        "Two things you can do here: change something in your product, or report something that isn't working. Either way I write the code, test it, and show you the result.",
      changeKicker: "Change something",
      prompt: "What do you want to change? One sentence is enough.",
      placeholder: "E.g. Make the header blue and add a contact form below it",
      apply: "Apply",
      changeExpect:
        "When you hit Apply: I make the change, test it, and show the result here (usually 5–10 minutes). It goes live only when you hit 'Publish'.",
      showInstead: "If showing is easier than writing:",
      held: "{{fix}} is waiting for your decision: it isn't tested and it isn't live. Your changes can start once you've decided.",
      heldShow: "Show the fix",
      refused: {
        busy: "Something else is running right now — your text is kept; apply it again when that's done.",
        held: "{{fix}} is waiting for your decision first (at the top of this page) — your text is kept; apply it once you've decided.",
        notStarted: "The change didn't start — your text is kept; try again in a moment.",
      },
    },
    annotate: {
      open: "🖍 Show it on a screenshot",
      openHint: "Pick a screenshot, mark the place you want changed and write your note.",
    },
    report: {
      kicker: "Something isn't working",
      zoneBody: "Is something broken or not working the way you expected? Describe it in your own words; I find the cause and fix it.",
      open: "⚠️ Describe the problem and fix it",
      prompt: "What happens? Write what you did and what you expected.",
      placeholder: "E.g. Nothing happens when I press Order; I expected the order to show up on the kitchen screen.",
      submit: "Report & fix",
      cancel: "Cancel",
      hint: "I test the fix and show it to you; it goes live only when you hit 'Publish'.",
      refused: {
        busy: "Something else is running right now — your text is kept; send it again when that's done.",
        held: "{{fix}} is waiting for your decision first (at the top of this page) — your text is kept; send it once you've decided.",
        notStarted: "The fix didn't start — your text is kept; try again in a moment.",
      },
    },
    done: {
      features: "What's in your product",
      planned: "planned",
      spec: "Product spec",
      changelog: "Recent changes",
    },
  },
  assets: {
    stepKicker: "Make it yours",
    stepBody: "Right now it uses placeholder images. Add your own logo and photos to make the product yours.",
    cta: "Add image/asset",
  },
} satisfies SameShape<typeof tr>;
