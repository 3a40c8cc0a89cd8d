// The clipboard routine the document panels share (the support dialog's own), and how long they
// show their copied label.

export { copyText as copyToClipboard } from "../../account/support/supportMail";

export const copiedLabelMs = 1800;
