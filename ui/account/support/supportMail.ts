// The e-mail the support dialog prepares in the founder's mail program: two prompts for the
// founder to fill in, the message they saw, and the facts the support team needs.

import { textLanguage } from "../../i18n";
import { openUrl } from "../../shell/services";
import { supportAddress } from "../service";
import { cutText } from "../../shell/text";
import { oneLine } from "../text";

export const supportBodyMaxChars = 1200;
export const productNameMaxChars = 60;

export const supportMailLabels = {
  en: {
    subject: "Nirab — help",
    trying: "What I was trying to do:",
    happened: "What happened:",
    seen: "The message I saw:",
    context: "Nirab details (for the support team)",
    version: "Version",
    os: "Computer",
    product: "Product",
  },
  tr: {
    subject: "Nirab — yardım",
    trying: "Ne yapmaya çalışıyordum:",
    happened: "Ne oldu:",
    seen: "Ekranda gördüğüm mesaj:",
    context: "Nirab bilgileri (destek ekibi için)",
    version: "Sürüm",
    os: "Bilgisayar",
    product: "Ürün",
  },
} as const;

export type OsName = "Windows" | "macOS" | "Linux" | "";

export function detectOsName(userAgent: string): OsName {
  const ua = userAgent.toLowerCase();
  if (ua.includes("windows")) return "Windows";
  if (ua.includes("mac os") || ua.includes("macintosh")) return "macOS";
  if (ua.includes("linux")) return "Linux";
  return "";
}

// A product's idea as one short line for the mail.
export function productNameOf(idea: string): string {
  return cutText(oneLine(idea), productNameMaxChars);
}

export function buildSupportBody(
  language: string,
  seenMessage: string | null,
  version: string | null,
  os: string,
  productName: string | null,
): string {
  const labels = supportMailLabels[textLanguage(language)];
  let body = `${labels.trying}\n\n${labels.happened}\n\n`;
  const seen = seenMessage?.trim() ?? "";
  if (seen) body += `${labels.seen}\n${seen}\n\n`;
  const context: string[] = [];
  if (version) context.push(`${labels.version}: ${version}`);
  if (os) context.push(`${labels.os}: ${os}`);
  if (productName) context.push(`${labels.product}: ${productName}`);
  if (context.length) body += `— ${labels.context} —\n${context.join("\n")}`;
  return cutText(body, supportBodyMaxChars);
}

export function buildSupportMailto(
  language: string,
  seenMessage: string | null,
  version: string | null,
  os: string,
  productName: string | null,
  address: string = supportAddress(language),
): string {
  const subject = supportMailLabels[textLanguage(language)].subject;
  const body = buildSupportBody(language, seenMessage, version, os, productName);
  return `mailto:${address}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

// True when the desktop took the mail link.
export async function openSupportMail(
  language: string,
  seenMessage: string | null,
  version: string | null,
  os: string,
  productName: string | null,
): Promise<boolean> {
  try {
    await openUrl(buildSupportMailto(language, seenMessage, version, os, productName));
    return true;
  } catch {
    return false;
  }
}

// The web clipboard first; where it is missing or refuses, the document's copy command on a
// hidden field. True when either worked.
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall through to the copy command
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  field.style.position = "fixed";
  field.style.top = "0";
  field.style.left = "0";
  field.style.opacity = "0";
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  document.body.appendChild(field);
  try {
    field.focus();
    field.select();
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    field.remove();
    focused?.focus();
  }
}
