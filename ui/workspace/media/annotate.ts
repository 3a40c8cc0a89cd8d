// The screenshot annotator's rules: the picked file read as a data address, where a pointer
// lands on the canvas, and the change request written from the notes of the used colours.

import { invoke } from "../../shell/bridge";
import { readFile, remove, writeFile } from "../../shell/services";
import type { AnnotationColor } from "../../shell/kit";

export const annotationFileName = "nirab-annotation.png";

const imageTypes: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  svg: "image/svg+xml",
  webp: "image/webp",
  avif: "image/avif",
  ico: "image/x-icon",
};

export function imageType(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  if (dot === -1) return "image/png";
  return imageTypes[name.slice(dot + 1).toLowerCase()] ?? "image/png";
}

function base64Of(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

export function bytesOfDataUrl(dataUrl: string): Uint8Array {
  const binary = atob(dataUrl.slice(dataUrl.indexOf(",") + 1));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function imageDataUrl(path: string): Promise<string> {
  return `data:${imageType(path)};base64,${base64Of(await readFile(path))}`;
}

// A screenshot usually lies outside the projects folder, where the page may not read; the
// native copy brings it into the product folder first, and the copy goes once it is read.
export async function pickedImageDataUrl(projectDir: string, picked: string): Promise<string> {
  const name = picked.slice(Math.max(picked.lastIndexOf("/"), picked.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  const extension = dot > 0 ? name.slice(dot).toLowerCase().replace(/[^a-z0-9.]/g, "") : "";
  const copy = `${projectDir.replace(/\/+$/, "")}/.nirab-annotation-source${extension}`;
  await invoke("copy_file", { src: picked, dest: copy });
  try {
    return await imageDataUrl(copy);
  } finally {
    void remove(copy).catch(() => {});
  }
}

export async function saveAnnotation(projectDir: string, pngDataUrl: string): Promise<string> {
  const path = `${projectDir.replace(/\/+$/, "")}/${annotationFileName}`;
  await writeFile(path, bytesOfDataUrl(pngDataUrl));
  return path;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Points are in the canvas's own units, so a screenshot shown smaller than its size is marked
// where the founder pointed.
export function canvasPoint(clientX: number, clientY: number, box: Box, canvasWidth: number, canvasHeight: number): { x: number; y: number } {
  return {
    x: box.width === 0 ? 0 : ((clientX - box.left) / box.width) * canvasWidth,
    y: box.height === 0 ? 0 : ((clientY - box.top) / box.height) * canvasHeight,
  };
}

export function withUsedColor(used: readonly AnnotationColor[], color: AnnotationColor): AnnotationColor[] {
  return used.includes(color) ? [...used] : [...used, color];
}

export function notesComplete(used: readonly AnnotationColor[], notes: Partial<Record<AnnotationColor, string>>): boolean {
  return used.every((color) => (notes[color] ?? "").trim() !== "");
}

export function annotationRequest(
  used: readonly AnnotationColor[],
  notes: Partial<Record<AnnotationColor, string>>,
  colorName: (color: AnnotationColor) => string,
  header: string,
): string {
  if (used.length === 1) return notes[used[0]!] ?? "";
  return [header, ...used.map((color) => `- ${colorName(color)}: ${(notes[color] ?? "").trim()}`)].join("\n");
}
