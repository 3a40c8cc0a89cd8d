// The founder's own images in the workspace: the brand-asset panel and the screenshot annotator
// that the Product tab opens by name.

import { lazyView } from "../../shell/kit";
import { pickImages } from "../images";
import type { ModalPanelProps } from "./slots";

const AnnotationPanel = lazyView(() => import("../media/AnnotationPanel").then((m) => m.AnnotationPanel), "overlay");
const BrandAssetsPanel = lazyView(() => import("../media/BrandAssetsPanel").then((m) => m.BrandAssetsPanel), "overlay");

// The screenshot command hands the pickers their files instead of the system dialog, which the
// end-to-end suites answer from the keyboard.
const scriptedPicks: string[][] = [];
export function scriptPicks(...lists: string[][]): void {
  scriptedPicks.push(...lists);
}

const pick = (): Promise<string[]> => (__NIRAB_TESTING__ && scriptedPicks.length > 0 ? Promise.resolve(scriptedPicks.shift()!) : pickImages());

export function BrandAssetsSlot({ projectDir, lang, onClose }: ModalPanelProps) {
  if (!projectDir) return null;
  return <BrandAssetsPanel projectDir={projectDir} lang={lang} onClose={onClose} pick={pick} />;
}

export function AnnotationSlot({ projectDir, lang, onClose }: ModalPanelProps) {
  return <AnnotationPanel projectDir={projectDir} lang={lang} onClose={onClose} pick={pick} />;
}
