// The founder network in the root view and the workspace: the discover entry and panel of the
// root view, the profile and talent dialogs, and the Yours tab's investor zone with their blocks.

import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useAuthStore } from "../../account/authStore";
import { useBuildStore } from "../../pipeline/buildStore";
import type { BuildState } from "../../pipeline/buildState";
import { testsPassReally } from "../../agent/testCensus";
import { lazyView, SecondaryButton } from "../../shell/kit";
import { useScreenStore } from "../screenState";
import { DocumentsList } from "./documents";
import { type ModalPanelName, type ModalPanelProps, type TabContentProps } from "./slots";
import { DiscoverNavButton } from "../../operations/network/DiscoverNavButton";
import { defaultShareTitle } from "../../operations/network/investorShare";
import type { ProfileGates } from "../../operations/network/networkService";

const DiscoverPanel = lazyView(() => import("../../operations/network/DiscoverPanel").then((m) => m.DiscoverPanel), "overlay");
const ProfilePanel = lazyView(() => import("../../operations/network/ProfilePanel").then((m) => m.ProfilePanel), "overlay");
const TalentPanel = lazyView(() => import("../../operations/network/TalentPanel").then((m) => m.TalentPanel), "overlay");
const InvestorSharePanel = lazyView(() => import("../../operations/network/InvestorSharePanel").then((m) => m.InvestorSharePanel), "overlay");
const SimZone = lazyView(() => import("../../operations/investorSim/SimZone").then((m) => m.SimZone));

export function profileGatesOf(state: BuildState): ProfileGates {
  return {
    built: true,
    test: testsPassReally(state.testStatus, state.regressionSignal),
    review: state.reviewResult?.verdict === "clean",
    backend: state.hasBackend,
    live: !!state.deployUrl,
    packaged: state.founderPackageStatus === "ready",
  };
}

export function ProfileModal({ clientId, lang, onClose }: ModalPanelProps) {
  const idea = useBuildStore((state) => state.idea);
  const { built, test, review, backend, live, packaged } = useBuildStore(useShallow(profileGatesOf));
  const gates = { built, test, review, backend, live, packaged };
  return <ProfilePanel projectId={clientId} defaultPitch={idea} gates={gates} lang={lang} onClose={onClose} />;
}

export function TalentModal({ clientId, onClose }: ModalPanelProps) {
  return <TalentPanel projectId={clientId} onClose={onClose} />;
}

// Opened from the founder package's line; nothing to share once a change run cleared the package.
export function InvestorShareModal({ projectDir, lang, onClose }: ModalPanelProps) {
  const ecosystem = useAuthStore((s) => s.ecosystem);
  const markdown = useBuildStore((state) => state.founderPackageMarkdown);
  const idea = useBuildStore((state) => state.idea);
  if (!ecosystem || !markdown) return null;
  return <InvestorSharePanel markdown={markdown} defaultTitle={defaultShareTitle(idea)} projectDir={projectDir} lang={lang} onClose={onClose} />;
}

function ZoneBlock({ area, panel }: { area: "profile" | "talent"; panel: ModalPanelName }) {
  const { t } = useTranslation();
  const screen = useScreenStore();
  return (
    <div data-network-block={area} className="flex flex-col gap-(--spacing-sm)">
      <h3 className="text-sm font-medium text-text-primary">{t(`${area}.zoneTitle`)}</h3>
      <p className="text-sm leading-relaxed text-text-muted">{t(`${area}.zoneHint`)}</p>
      <SecondaryButton data-action={`${area}-zone-open`} className="self-start" onClick={() => screen.getState().set({ openPanel: panel })}>
        {t(`${area}.zoneOpen`)}
      </SecondaryButton>
    </div>
  );
}

// What the Yours tab's investor zone holds once opened: the founder package first, then, with the
// founder network, the profile, talent and simulation blocks.
export function InvestorZone({ lang }: TabContentProps) {
  const screen = useScreenStore();
  const ecosystem = useAuthStore((s) => s.ecosystem);
  const id = useBuildStore((s) => s.currentProjectId);
  return (
    <div className="flex flex-col gap-(--spacing-xl)">
      <DocumentsList lang={lang} place="investorZone" />
      {ecosystem && id ? (
        <>
          <ZoneBlock area="profile" panel="publicProfile" />
          <ZoneBlock area="talent" panel="talent" />
          <SimZone lang={lang} onOpen={(panel) => screen.getState().set({ openPanel: panel })} />
        </>
      ) : null}
    </div>
  );
}

export const discoverNavButton = DiscoverNavButton;
export const discoverPanel = { Panel: DiscoverPanel, useEcosystem: () => useAuthStore((s) => s.ecosystem) };
