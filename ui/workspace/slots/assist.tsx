// The help assistant, the brainstorm chat and the custom-domain panel, as the workspace takes
// them.

import { useTranslation } from "react-i18next";

import { lazyView } from "../../shell/kit";
import { workspaceLang } from "../../shell/text";
import type { BrainstormSlot } from "./slots";
import { useBrainstormStore } from "../assist/brainstorm";

const BrainstormPanel = lazyView(() => import("../assist/BrainstormPanel").then((m) => m.BrainstormPanel));
export const HelpAssistantPanel = lazyView(() => import("../assist/HelpAssistantPanel").then((m) => m.HelpAssistantPanel));
export const CustomDomainPanel = lazyView(() => import("../../operations/domain/CustomDomainPanel").then((m) => m.CustomDomainPanel), "overlay");

function BrainstormChat() {
  const { i18n } = useTranslation();
  return <BrainstormPanel lang={workspaceLang(i18n.language)} />;
}

export const brainstormSlot: BrainstormSlot = {
  useOpen: () => useBrainstormStore((state) => state.open),
  start: () => useBrainstormStore.getState().start(),
  Chat: BrainstormChat,
};
