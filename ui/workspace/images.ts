// The one image picker of the workspace: the system's file dialog with the image filter and
// several files allowed. A cancelled dialog picks nothing.

import { openDialog } from "../shell/services";

export const imageFilter = { name: "Görseller", extensions: ["png", "jpg", "jpeg", "gif", "svg", "webp", "avif", "ico"] };

export async function pickImages(): Promise<string[]> {
  return openDialog({ multiple: true, filters: [imageFilter] });
}
