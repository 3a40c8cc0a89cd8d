// The screen's one checkup for the product in hand, shared by the tab bar (attention marks), the
// Status tab and the help assistant, so that a check runs once however many views read it.

import { createContext, useContext } from "react";

import { useAuthStore } from "../../account/authStore";
import { useBuildStore } from "../../pipeline/buildStore";
import { useProjectsStore } from "../../projects/projectsStore";
import { checkupInitialState } from "../../operations/checkup/checkup";
import { useCheckup, type CheckupHandle } from "../../operations/checkup/useCheckup";

const idle: CheckupHandle = { ...checkupInitialState, check: () => {}, fix: () => {} };

export const CheckupContext = createContext<CheckupHandle>(idle);

// Run by the screen: started for the current product, checked at once when it is live and the
// founder is signed in.
export function useScreenCheckupSource(): CheckupHandle {
  const id = useBuildStore((state) => state.currentProjectId);
  const storeLive = useBuildStore((state) => state.deployUrl);
  const savedLive = useProjectsStore((state) => state.projects.find((project) => project.id === id)?.deployUrl ?? null);
  const signedIn = useAuthStore((state) => !!state.nirabToken);
  return useCheckup(id, !!(storeLive ?? savedLive) && signedIn);
}

export function useScreenCheckup(): CheckupHandle {
  return useContext(CheckupContext);
}
