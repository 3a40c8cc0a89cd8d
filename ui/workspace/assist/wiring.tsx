// Hands the help assistant, the brainstorm chat and the custom-domain panel to the workspace.

import { useTranslation } from "react-i18next";

import { lazyView } from "../../shell/kit";
import { registerTestHook } from "../../shell/testHooks";
import { workspaceSlots } from "../slots";
import { workspaceLang } from "../text";
import { useBrainstormStore } from "./brainstorm";

const BrainstormPanel = lazyView(() => import("./BrainstormPanel").then((m) => m.BrainstormPanel));
const HelpAssistantPanel = lazyView(() => import("./HelpAssistantPanel").then((m) => m.HelpAssistantPanel));
const CustomDomainPanel = lazyView(() => import("../domain/CustomDomainPanel").then((m) => m.CustomDomainPanel), "overlay");

function BrainstormChat() {
  const { i18n } = useTranslation();
  return <BrainstormPanel lang={workspaceLang(i18n.language)} />;
}

workspaceSlots.assistantPanel = HelpAssistantPanel;
workspaceSlots.brainstorm = {
  useOpen: () => useBrainstormStore((state) => state.open),
  start: () => useBrainstormStore.getState().start(),
  Chat: BrainstormChat,
};
workspaceSlots.customDomainPanel = CustomDomainPanel;

// The screenshot views set the chat as a conversation left it.
registerTestHook("brainstorm", useBrainstormStore);
