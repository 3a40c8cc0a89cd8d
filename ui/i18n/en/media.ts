// Texts of the founder's own images and notes, English. Same keys as tr/media.ts.

import type { SameShape } from "../types";
import type tr from "../tr/media";

export default {
  build: {
    annotate: {
      guide: {
        title: "Take a screenshot and mark it",
        body: "Take a screenshot of the page you want to mark — then press “Pick the image”. Use “Open product” if you need to open it.",
        howto: "Tip: Windows Win+Shift+S · Mac ⌘⇧4 · Linux/Ubuntu PrtScn or your screenshot tool.",
        openApp: "Open product",
        cancel: "Cancel",
        pick: "Pick the image",
      },
      colors: {
        red: "Red",
        blue: "Blue",
        green: "Green",
        orange: "Orange",
        purple: "Purple",
      },
      loadError: "Couldn't open this image. Cancel and try a different screenshot.",
      title: "Mark and describe",
      hint: "Mark the places you want changed with a color and write what to do for each color.",
      pickColor: "Color:",
      clear: "Clear marks",
      drawFirst: "Pick a color and mark on the image — a note field opens for that mark.",
      colorNotePlaceholder: "{{color}} mark: what to do? e.g. center this button and make it darker",
      needNotes: "Add a note for every mark (or clear it) — marks without a note aren't sent.",
      cancel: "Cancel",
      submit: "Request change",
      multiHeader: "The spots I marked on the image (a separate request per color):",
      saveError: "Couldn't save the marked image; your marks are kept, try again.",
    },
    proof: {
      error: "Couldn’t prepare the image; try again.",
    },
    messages: {
      title: "{{n}} note(s) from your phone",
      apply: "Apply",
      dismiss: "Done",
    },
  },
  assets: {
    title: "Add image / asset",
    intro: "Add your own images (card design, photo, logo). Nirab places them into the app.",
    pick: "Choose files",
    error: "Couldn't copy the image — it may be too large or an unsupported type; try another file.",
    linkRefused: "A link in your product folder leads public/assets somewhere else, so nothing was copied there. Ask for a change that makes public/assets a plain folder, then try again.",
    descPlaceholder: "Where should they go? (e.g. card image)",
    apply: "Apply & place",
  },
} satisfies SameShape<typeof tr>;
