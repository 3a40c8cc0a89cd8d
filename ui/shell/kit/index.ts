// The interface kit: the shared visual pieces and shell state every screen composes.

export { Spinner } from "./Spinner";
export { PrimaryButton, SecondaryButton, Chip } from "./buttons";
export { ActionRow } from "./ActionRow";
export { LogBox } from "./LogBox";
export { CommandBox, copyText, copiedResetMs } from "./CommandBox";
export { RichText, renderRichTextBlocks, renderInlineMarkup } from "./RichText";
export { parseRichText, parseInlineMarkup, type RichBlock, type InlineSpan } from "./richText";
export { Modal, type ModalProps } from "./Modal";
export { VersionLabel } from "./VersionLabel";
export { lazyView, type LazyPlace } from "./lazyView";
export { openPath, openFolder } from "./openers";
export { useUiStore, type UiState } from "./uiStore";
export { annotationColors, modalWidths, type AnnotationColor, type ModalWidth } from "./tokens";
export { SunGlyph, MoonGlyph, MonitorGlyph, CloseGlyph, ChevronGlyph } from "./icons";
