// Hands the founder papers' actions to the build store and their section to the Yours tab.

import { useBuildStore } from "../../agent/buildStore";
import { workspaceSlots } from "../../workspace/slots";
import { installFounderDocActions } from "./founderActions";
import { FounderDocuments } from "./FounderDocuments";

installFounderDocActions(useBuildStore);
workspaceSlots.yoursDocuments = FounderDocuments;
