// The founder's own images copied into a built product: how a picked file is named in the
// product's `public/assets` folder, the copy itself, and the change request that places them.

import { invoke } from "../../shell/bridge";
import { mkdir, readDir } from "../../shell/services";
import type { Lang } from "../../shell/text";

export const assetFolder = "public/assets";

// The file's position of its extension dot, or -1 when it has none (a leading dot names a
// hidden file, not an extension).
function extensionDot(name: string): number {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? dot : -1;
}

export function assetFileName(name: string): string {
  const dot = extensionDot(name);
  const rawStem = dot === -1 ? name : name.slice(0, dot);
  const rawExtension = dot === -1 ? "" : name.slice(dot + 1);
  const stem = rawStem
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 40);
  const extension = rawExtension.toLowerCase().replace(/[^a-z0-9]/g, "");
  return (stem === "" ? "asset" : stem) + (extension === "" ? "" : `.${extension}`);
}

export function uniqueAssetName(name: string, taken: Set<string>): string {
  let candidate = name;
  if (taken.has(candidate)) {
    const dot = extensionDot(name);
    const base = dot === -1 ? name : name.slice(0, dot);
    const extension = dot === -1 ? "" : name.slice(dot);
    for (let n = 2; taken.has(candidate); n++) candidate = `${base}-${n}${extension}`;
  }
  taken.add(candidate);
  return candidate;
}

function pickedFileName(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return name === "" ? "asset" : name;
}

async function takenNames(folder: string): Promise<Set<string>> {
  try {
    const entries = await readDir(folder);
    return new Set(entries.filter((entry) => entry.isFile).map((entry) => entry.name));
  } catch {
    return new Set();
  }
}

// Copies one after another so that names stay unique; the first failure ends the import and
// the files copied before it stay where they are.
export async function importImageAssets(projectDir: string, paths: readonly string[]): Promise<string[]> {
  const folder = `${projectDir.replace(/\/+$/, "")}/${assetFolder}`;
  await mkdir(folder, { recursive: true });
  const taken = await takenNames(folder);
  const references: string[] = [];
  for (const path of paths) {
    const name = uniqueAssetName(assetFileName(pickedFileName(path)), taken);
    await invoke("copy_file", { src: path, dest: `${folder}/${name}` });
    references.push(`/assets/${name}`);
  }
  return references;
}

export function assetRequest(references: readonly string[], description: string, lang: Lang): string {
  const list = references.join(", ");
  const placed = description.trim() === "" ? "" : description;
  if (lang === "tr") {
    return (
      `Bu görselleri public/assets/ klasörüne ekledim: ${list}. ` +
      `${placed === "" ? "Bunları uygulamada uygun yerlere yerleştir (kart görseli, fotoğraf, logo)." : placed} ` +
      "Tam olarak bu yolları kullan ve yer tutucu görselleri bunlarla değiştir."
    );
  }
  return (
    `I added these images to public/assets/: ${list}. ` +
    `${placed === "" ? "Place them in fitting spots of the app (card image, photo, logo)." : placed} ` +
    "Use exactly these paths and replace the placeholder images with them."
  );
}
