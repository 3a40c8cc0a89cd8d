// Hands the founder's own images and notes to the workspace: the brand-asset panel and the
// screenshot annotator that the Product tab opens by name, and the phone inbox with its poller,
// which follows the open product and the interface language.

import { i18n } from "../../i18n";
import { lazyView } from "../../shell/kit";
import { registerTestHook } from "../../shell/testHooks";
import { pickImages } from "../images";
import { PhoneInbox } from "../phone/PhoneInbox";
import { startPhonePoller, usePhoneInbox } from "../phone/poller";
import { workspaceSlots, type ModalPanelProps } from "../slots";
import { workspaceLang } from "../text";

const AnnotationPanel = lazyView(() => import("./AnnotationPanel").then((m) => m.AnnotationPanel), "overlay");
const BrandAssetsPanel = lazyView(() => import("./BrandAssetsPanel").then((m) => m.BrandAssetsPanel), "overlay");

// The screenshot command hands the pickers their files instead of the system dialog, which the
// end-to-end suites answer from the keyboard.
const scriptedPicks: string[][] = [];
const pick = (): Promise<string[]> => (__NIRAB_TESTING__ && scriptedPicks.length > 0 ? Promise.resolve(scriptedPicks.shift()!) : pickImages());

function BrandAssetsSlot({ projectDir, lang, onClose }: ModalPanelProps) {
  if (!projectDir) return null;
  return <BrandAssetsPanel projectDir={projectDir} lang={lang} onClose={onClose} pick={pick} />;
}

function AnnotationSlot({ projectDir, lang, onClose }: ModalPanelProps) {
  return <AnnotationPanel projectDir={projectDir} lang={lang} onClose={onClose} pick={pick} />;
}

workspaceSlots.modalPanels.brandAssets = BrandAssetsSlot;
workspaceSlots.modalPanels.annotation = AnnotationSlot;
workspaceSlots.phoneInbox = PhoneInbox;

const poller = startPhonePoller(workspaceLang(i18n.language));
i18n.on("languageChanged", (language: string) => poller.setLang(workspaceLang(language)));

if (__NIRAB_TESTING__) registerTestHook("media", { usePhoneInbox, scriptPicks: (...lists: string[][]) => scriptedPicks.push(...lists) });
