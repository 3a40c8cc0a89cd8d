// The find-an-expert dialog of one product: the founder picks a field, sees the vetted experts
// the service matches, and asks for an introduction. A contact address appears only once the
// service has approved the introduction.

import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { Chip, Modal, SecondaryButton } from "../../shell/kit";
import { Working } from "../../shell/kit/parts";
import { domainLabel } from "./fields";
import {
  connectTalent,
  dailyLimitError,
  isRateLimited,
  listTalentConnections,
  matchTalent,
  talentDomains,
  type Expert,
  type TalentConnection,
  type TalentDomain,
} from "./networkService";

export function searchErrorKey(failure: unknown): string {
  return isRateLimited(failure) ? "talent.rateLimited" : "talent.error";
}

export function connectErrorKey(failure: unknown): string {
  if (failure instanceof Error && failure.message === dailyLimitError) return "talent.dailyLimit";
  return isRateLimited(failure) ? "talent.rateLimited" : "talent.connectError";
}

const byTalent = (connections: TalentConnection[]) => Object.fromEntries(connections.map((c) => [c.talent_id, c]));

function ExpertAction({ connection, sending, disabled, onConnect }: { connection?: TalentConnection; sending: boolean; disabled: boolean; onConnect(): void }) {
  const { t } = useTranslation();
  if (connection?.status === "approved" && connection.contact_email)
    return (
      <p data-talent-state="approved" className="text-sm text-positive select-text">
        {t("talent.approved")}: {connection.contact_email}
      </p>
    );
  if (connection && connection.status !== "declined")
    return (
      <p data-talent-state="pending" className="text-sm text-text-secondary">
        {t("talent.pending")}
      </p>
    );
  return (
    <div className="flex flex-wrap items-center gap-(--spacing-sm)">
      {connection ? (
        <span data-talent-state="declined" className="text-sm text-warn">
          {t("talent.declined")}
        </span>
      ) : null}
      <SecondaryButton data-action="talent-connect" disabled={disabled} onClick={onConnect}>
        {t(sending ? "talent.connecting" : connection ? "talent.retry" : "talent.connect")}
      </SecondaryButton>
    </div>
  );
}

export function TalentPanel({ projectId, onClose }: { projectId: string; onClose(): void }) {
  const { t } = useTranslation();
  const [domain, setDomain] = useState<TalentDomain | null>(null);
  const [searching, setSearching] = useState(false);
  const [matches, setMatches] = useState<Expert[] | null>(null);
  const [connections, setConnections] = useState<Record<string, TalentConnection>>({});
  const [sendingTo, setSendingTo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const searchRunning = useRef(false);
  const connectRunning = useRef(false);

  const choose = async (next: TalentDomain) => {
    if (searchRunning.current) return;
    searchRunning.current = true;
    setDomain(next);
    setSearching(true);
    setError(null);
    setMatches(null);
    try {
      const [found, held] = await Promise.all([matchTalent(next, projectId), listTalentConnections(projectId)]);
      setMatches(found);
      setConnections(byTalent(held));
    } catch (failure) {
      console.warn("talent search:", failure);
      setError(t(searchErrorKey(failure)));
    } finally {
      searchRunning.current = false;
      setSearching(false);
    }
  };

  const connect = async (expert: Expert) => {
    if (connectRunning.current) return;
    connectRunning.current = true;
    setSendingTo(expert.id);
    setError(null);
    try {
      const status = await connectTalent(expert.id, projectId);
      const recorded: TalentConnection = { talent_id: expert.id, status, display_name: expert.display_name, contact_email: null };
      if (status === "approved") {
        try {
          setConnections(byTalent(await listTalentConnections(projectId)));
        } catch {
          setConnections((held) => ({ ...held, [expert.id]: { ...recorded, status: "pending" } }));
        }
      } else {
        setConnections((held) => ({ ...held, [expert.id]: recorded }));
      }
    } catch (failure) {
      console.warn("talent connect:", failure);
      setError(t(connectErrorKey(failure)));
    } finally {
      connectRunning.current = false;
      setSendingTo(null);
    }
  };

  return (
    <Modal title={t("talent.title")} ariaLabel={t("talent.close")} onClose={onClose} maxWidth="xl">
      <div data-talent-panel={searching ? "searching" : matches ? "results" : "choose"} className="flex flex-col gap-(--spacing-md)">
        <p className="text-sm leading-relaxed text-text-secondary">{t("talent.intro")}</p>
        <p id="talent-domains" className="text-sm font-medium text-text-primary">
          {t("talent.domainLabel")}
        </p>
        <div role="group" aria-labelledby="talent-domains" className="flex flex-wrap gap-(--spacing-xs)">
          {talentDomains.map((name) => (
            <Chip key={name} data-domain={name} active={domain === name} disabled={searching} onClick={() => void choose(name)}>
              {t(`talent.domains.${name}`)}
            </Chip>
          ))}
        </div>
        {searching ? <Working>{t("talent.searching")}</Working> : null}
        {error ? (
          <p data-talent-error="" role="alert" className="text-sm leading-relaxed text-danger">
            {error}
          </p>
        ) : null}
        {matches && matches.length === 0 ? <p className="text-sm text-text-muted">{t("talent.empty")}</p> : null}
        {matches && matches.length > 0 ? (
          <ul className="flex flex-col gap-(--spacing-sm)">
            {matches.map((expert) => (
              <li key={expert.id} data-expert={expert.id} className="flex flex-col gap-(--spacing-xs) rounded-md border border-border-subtle bg-bg-raised p-(--spacing-md)">
                <p className="text-sm font-medium text-text-primary">{expert.display_name}</p>
                {expert.headline ? <p className="text-sm text-text-secondary">{expert.headline}</p> : null}
                {expert.domains?.length ? (
                  <p className="text-xs text-text-muted">
                    {expert.domains.map((name) => domainLabel(t, name)).join(" · ")}
                  </p>
                ) : null}
                {expert.vetted_note ? <p className="text-xs text-text-muted italic">{expert.vetted_note}</p> : null}
                {expert.bio ? <p className="text-sm leading-relaxed text-text-secondary">{expert.bio}</p> : null}
                <ExpertAction
                  connection={connections[expert.id]}
                  sending={sendingTo === expert.id}
                  disabled={sendingTo !== null}
                  onConnect={() => void connect(expert)}
                />
              </li>
            ))}
          </ul>
        ) : null}
        <p className="text-xs leading-relaxed text-text-muted">{t("talent.contactNote")}</p>
      </div>
    </Modal>
  );
}
