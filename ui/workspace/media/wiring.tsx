// Hands the founder's own images and notes to the workspace: the brand-asset panel and the
// screenshot annotator that the Product tab opens by name, and the phone inbox with its poller,
// which follows the open product and the interface language.

import { i18n } from "../../i18n";
import { registerTestHook } from "../../shell/testHooks";
import { PhoneInbox } from "../phone/PhoneInbox";
import { startPhonePoller, usePhoneInbox } from "../phone/poller";
import { workspaceSlots, type ModalPanelProps } from "../slots";
import { workspaceLang } from "../text";
import { AnnotationPanel } from "./AnnotationPanel";
import { BrandAssetsPanel } from "./BrandAssetsPanel";

function BrandAssetsSlot({ projectDir, lang, onClose }: ModalPanelProps) {
  if (!projectDir) return null;
  return <BrandAssetsPanel projectDir={projectDir} lang={lang} onClose={onClose} />;
}

function AnnotationSlot({ projectDir, lang, onClose }: ModalPanelProps) {
  return <AnnotationPanel projectDir={projectDir} lang={lang} onClose={onClose} />;
}

workspaceSlots.modalPanels.brandAssets = BrandAssetsSlot;
workspaceSlots.modalPanels.annotation = AnnotationSlot;
workspaceSlots.phoneInbox = PhoneInbox;

const poller = startPhonePoller(workspaceLang(i18n.language));
i18n.on("languageChanged", (language: string) => poller.setLang(workspaceLang(language)));

if (__NIRAB_TESTING__) registerTestHook("phoneNotes", { usePhoneInbox });
