// Values of the kit that code needs as data rather than as stylesheet tokens.

// The pens of the image annotator, in the order the annotator offers them.
export const annotationColors = [
  { key: "red", hex: "#ff3b30" },
  { key: "blue", hex: "#0a84ff" },
  { key: "green", hex: "#30d158" },
  { key: "orange", hex: "#ff9f0a" },
  { key: "purple", hex: "#bf5af0" },
] as const;

export type AnnotationColor = (typeof annotationColors)[number]["key"];

// The widest a modal may be.
export const modalWidths = { md: "28rem", lg: "32rem", xl: "42rem" } as const;
export type ModalWidth = keyof typeof modalWidths;
