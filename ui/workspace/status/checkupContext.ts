// The screen's one checkup for the product in hand, shared by the tab bar (attention marks), the
// Status tab and the help assistant, so that a check runs once however many views read it.

import { createContext, useContext, useEffect } from "react";

import { useAuthStore } from "../../account/authStore";
import { useBuildStore } from "../../pipeline/buildStore";
import { useProjectsStore } from "../../projects/projectsStore";
import { checkupInitialState } from "../../operations/checkup/checkup";
import { useCheckup, type CheckupHandle } from "../../operations/checkup/useCheckup";
import { loadProductErrors, productErrorsOf, useProductErrors } from "../../operations/heal/productErrors";

const idle: CheckupHandle = { ...checkupInitialState, check: () => {}, fix: () => {} };

export const CheckupContext = createContext<CheckupHandle>(idle);

// Run by the screen: started for the current product, checked at once when it is live and the
// founder is signed in.
export function useScreenCheckupSource(): CheckupHandle {
  const id = useBuildStore((state) => state.currentProjectId);
  const storeLive = useBuildStore((state) => state.deployUrl);
  const savedLive = useProjectsStore((state) => state.projects.find((project) => project.id === id)?.deployUrl ?? null);
  const signedIn = useAuthStore((state) => !!state.nirabToken);
  useProductErrorsSource();
  return useCheckup(id, !!(storeLive ?? savedLive) && signedIn);
}

// The production errors of the product in hand, asked once per product with a backend while the
// founder is signed in; the checkup's verdict and the Status tab's mark read them.
function useProductErrorsSource(): void {
  const id = useBuildStore((state) => state.currentProjectId);
  const hasBackend = useBuildStore((state) => state.hasBackend);
  const signedIn = useAuthStore((state) => !!state.nirabToken);
  useEffect(() => {
    if (id && hasBackend && signedIn) void loadProductErrors(id);
  }, [id, hasBackend, signedIn]);
}

export function useScreenProductErrors(): number {
  const id = useBuildStore((state) => state.currentProjectId);
  return useProductErrors((state) => productErrorsOf(state, id));
}

export function useScreenCheckup(): CheckupHandle {
  return useContext(CheckupContext);
}
