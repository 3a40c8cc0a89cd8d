// The admin panel's one-time sign-in link: for the running preview when there is one (the
// service signs the founder in on that local port), else for the live product.

import { errorTextOr } from "../../agent/errors";
import type { Lang } from "../../shell/text";

export const defaultPreviewPort = 5173;

export type AdminLinkRequest = { target: "preview"; port: number } | { target: "live" };

function previewPort(address: string): number {
  try {
    const port = new URL(address).port;
    return port === "" ? defaultPreviewPort : Number(port);
  } catch {
    return defaultPreviewPort;
  }
}

// The preview wins over the live address; neither gives null.
export function adminLinkRequest(previewUrl: string | null, liveUrl: string | null): AdminLinkRequest | null {
  if (previewUrl) return { target: "preview", port: previewPort(previewUrl) };
  if (liveUrl) return { target: "live" };
  return null;
}

export interface AdminLinkDeps {
  createAdminLink(clientId: string, target: "preview" | "live", port?: number): Promise<string>;
  openUrl(link: string): Promise<void>;
  setOpening(opening: boolean): void;
  setError(error: string | null): void;
  needRunText: string;
  // The screen's own sentence for a failure that has no better text, in either language.
  failedText: string;
}

export async function openAdminPanel(
  clientId: string | null,
  addresses: { previewUrl: string | null; liveUrl: string | null },
  lang: Lang,
  deps: AdminLinkDeps,
): Promise<void> {
  if (!clientId) return;
  deps.setOpening(true);
  deps.setError(null);
  try {
    const request = adminLinkRequest(addresses.previewUrl, addresses.liveUrl);
    if (!request) {
      deps.setError(deps.needRunText);
      return;
    }
    const link =
      request.target === "preview"
        ? await deps.createAdminLink(clientId, "preview", request.port)
        : await deps.createAdminLink(clientId, "live");
    await deps.openUrl(link);
  } catch (failure) {
    deps.setError(errorTextOr(failure, lang, { tr: deps.failedText, en: deps.failedText }));
  } finally {
    deps.setOpening(false);
  }
}
