// The custom-domain panel: the founder's domain, the DNS records the service asks for, and the
// validation followed by polling until the domain is live or has failed.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { copyText } from "../../account/support/supportMail";
import { errorTextOr } from "../../agent/errors";
import { connectCustomDomain, fetchCustomDomain, type CustomDomainState } from "../../pipeline/backendService";
import { buildSetting } from "../../shell/bridge";
import { workspaceLang } from "../../shell/text";
import { Modal, PrimaryButton, SecondaryButton, Spinner } from "../../shell/kit";
import { Notice, Working } from "../../shell/kit/parts";
import { dnsRecordsFor, domainStatusOf, isApexDomain, normalizeCustomDomain, type DnsRecord } from "./customDomain";

type PanelState = "loading" | "idle" | "working" | "pending" | "active" | "error";

export interface CustomDomainPanelProps {
  clientId: string;
  liveUrl: string | null;
  onClose(): void;
}

export const domainPollMs = 12_000;
const copiedMs = 1_600;

// The test build shortens the poll through its settings.
function pollInterval(): number {
  const value = buildSetting<unknown>("customDomainPollMs");
  return typeof value === "number" && value > 0 ? value : domainPollMs;
}

const inputClass =
  "w-full rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) text-sm text-text-primary placeholder:text-text-muted focus-visible:border-accent focus-visible:outline-2 focus-visible:outline-accent read-only:bg-bg-raised read-only:text-text-secondary disabled:opacity-60";
const copyClass =
  "rounded-sm border border-border-default px-(--spacing-sm) py-[2px] text-xs text-text-secondary hover:border-accent hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent";

export function CustomDomainPanel({ clientId, liveUrl, onClose }: CustomDomainPanelProps) {
  const { t, i18n } = useTranslation();
  const [state, setState] = useState<PanelState>(liveUrl ? "loading" : "idle");
  // The field holds what the founder types; `connected` is the domain the service holds for the
  // product, the one every status read is about and the one the panel calls live.
  const [domain, setDomain] = useState("");
  const [connected, setConnected] = useState<string | null>(null);
  const [records, setRecords] = useState<DnsRecord[]>([]);
  const [cnameTarget, setCnameTarget] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const alive = useRef(true);
  // Every read of the service belongs to the domain shown when it was asked for: "Change domain"
  // and a new connection start a new generation, and a reply of an older one is dropped (an old
  // domain's "active" would otherwise show the new, unconnected one as live).
  const generation = useRef(0);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // What a reply of the service means for the panel.
  const apply = (reply: CustomDomainState, name: string) => {
    setConnected(name);
    setRecords(dnsRecordsFor(name, reply.cnameTarget, reply.validationRecords));
    setCnameTarget(reply.cnameTarget ?? null);
    const status = domainStatusOf(reply.status);
    if (status === "failed") {
      setError(t("domain.statusFailed"));
      setState("error");
    } else setState(status);
  };

  useEffect(() => {
    if (!liveUrl) return;
    const asked = generation.current;
    fetchCustomDomain(clientId)
      .then((reply) => {
        if (!alive.current || asked !== generation.current) return;
        if (!reply || !reply.domain) {
          setState("idle");
          return;
        }
        setDomain(reply.domain);
        apply(reply, reply.domain);
      })
      .catch(() => {
        if (alive.current && asked === generation.current) setState("idle");
      });
    // Read once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const refresh = async () => {
    const asked = generation.current;
    const name = connected;
    const reply = await fetchCustomDomain(clientId).catch(() => null);
    if (!alive.current || !reply || !name || asked !== generation.current) return;
    // A reply about another domain (connected from elsewhere meanwhile) says nothing of this one.
    if (reply.domain && reply.domain.toLowerCase() !== name.toLowerCase()) return;
    const status = domainStatusOf(reply.status);
    if (status === "active") setState("active");
    else if (status === "failed") {
      setError(t("domain.statusFailed"));
      setState("error");
    } else {
      setRecords((shown) => (shown.length > 0 ? shown : dnsRecordsFor(name, reply.cnameTarget, reply.validationRecords)));
      setCnameTarget((shown) => shown ?? reply.cnameTarget ?? null);
    }
  };
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;

  useEffect(() => {
    if (state !== "pending") return;
    const timer = window.setInterval(() => void refreshRef.current(), pollInterval());
    return () => window.clearInterval(timer);
  }, [state]);

  const connect = async () => {
    const name = normalizeCustomDomain(domain);
    if (!name) {
      setError(t("domain.errDomain"));
      setState("error");
      return;
    }
    setState("working");
    setError(null);
    const asked = ++generation.current;
    try {
      const reply = await connectCustomDomain(clientId, name);
      if (!alive.current || asked !== generation.current) return;
      setDomain(name);
      apply(reply, name);
    } catch (failure) {
      if (!alive.current || asked !== generation.current) return;
      // The service's refusals ("not-deployed", "domain-taken") read as the error table words them.
      const fallback = t("domain.errConnect");
      setError(errorTextOr(failure, workspaceLang(i18n.language), { tr: fallback, en: fallback }));
      setState("error");
    }
  };

  const copy = async (key: string, text: string) => {
    if (!(await copyText(text)) || !alive.current) return;
    setCopied(key);
    window.setTimeout(() => {
      if (alive.current) setCopied((current) => (current === key ? null : current));
    }, copiedMs);
  };

  const editing = state === "idle" || state === "working" || state === "error" || state === "pending";
  const apexAlias = state === "pending" && connected && cnameTarget && isApexDomain(connected) ? cnameTarget : null;

  return (
    <Modal title={t("domain.title")} ariaLabel={t("domain.title")} onClose={onClose}>
      <div data-custom-domain="" data-state={state} className="flex flex-col gap-(--spacing-md)">
        {!liveUrl ? (
          <p className="leading-relaxed text-text-secondary">{t("domain.needDeploy")}</p>
        ) : state === "loading" ? (
          <div className="flex justify-center py-(--spacing-lg)">
            <Spinner />
          </div>
        ) : (
          <>
            {editing ? (
              <>
                <p className="text-sm leading-relaxed text-text-secondary">{t("domain.intro")}</p>
                <input
                  type="text"
                  data-domain-input=""
                  value={domain}
                  disabled={state === "working"}
                  // While a domain awaits validation the field shows that domain: its records and
                  // status reads belong to it, and "Change domain" is the way to another name.
                  readOnly={state === "pending"}
                  spellCheck={false}
                  placeholder={t("domain.domainPlaceholder")}
                  aria-label={t("domain.title")}
                  onChange={(event) => setDomain(event.target.value)}
                  className={inputClass}
                />
              </>
            ) : null}
            {state === "error" && error ? (
              <Notice tone="danger" data-domain-error="">
                {error}
              </Notice>
            ) : null}
            {state === "pending" ? (
              <div data-domain-pending="" className="flex flex-col gap-(--spacing-sm)">
                <Working>{t("domain.statusPending")}</Working>
                {apexAlias ? (
                  <Notice tone="warn" data-domain-apex="">
                    {t("domain.apexHint", { domain: connected, target: apexAlias })}
                  </Notice>
                ) : null}
                {records.length > 0 ? (
                  <>
                    <p className="text-sm font-medium text-text-primary">{t("domain.records")}</p>
                    <ul className="flex flex-col gap-(--spacing-sm)">
                      {records.map((record, index) => (
                        <li key={index} data-dns-record="" className="flex flex-col gap-(--spacing-xs) rounded-md border border-border-subtle bg-bg-raised px-(--spacing-md) py-(--spacing-sm)">
                          <code className="text-xs break-all text-text-primary">
                            <span className="font-medium">{record.type}</span> {record.name} → {record.value}
                          </code>
                          <div className="flex gap-(--spacing-sm)">
                            <button type="button" className={copyClass} onClick={() => void copy(`name-${index}`, record.name)}>
                              {copied === `name-${index}` ? t("domain.copied") : t("domain.copyName")}
                            </button>
                            <button type="button" className={copyClass} onClick={() => void copy(`value-${index}`, record.value)}>
                              {copied === `value-${index}` ? t("domain.copied") : t("domain.copyValue")}
                            </button>
                          </div>
                        </li>
                      ))}
                    </ul>
                  </>
                ) : null}
                <p className="text-xs leading-relaxed text-text-muted">{t("domain.recordsHint")}</p>
              </div>
            ) : null}
            {state === "active" ? (
              <div data-domain-active="" className="flex flex-col gap-(--spacing-xs)">
                <p className="font-medium text-positive">{t("domain.statusActive")}</p>
                <p className="text-sm text-text-secondary">
                  {t("domain.liveAt")}{" "}
                  <span data-domain-live="" className="font-medium text-text-primary">
                    https://{connected}
                  </span>
                </p>
              </div>
            ) : null}
            {state === "pending" ? (
              <div className="flex flex-wrap justify-end gap-(--spacing-sm)">
                <SecondaryButton
                  data-action="domain-change"
                  onClick={() => {
                    generation.current += 1;
                    setConnected(null);
                    setRecords([]);
                    setCnameTarget(null);
                    setError(null);
                    setState("idle");
                  }}
                >
                  {t("domain.change")}
                </SecondaryButton>
                <PrimaryButton data-action="domain-refresh" onClick={() => void refresh()}>
                  {t("domain.refresh")}
                </PrimaryButton>
              </div>
            ) : state !== "active" ? (
              <div className="flex justify-end">
                <PrimaryButton data-action="domain-connect" disabled={domain.trim() === "" || state === "working"} onClick={() => void connect()}>
                  {state === "working" ? <Spinner /> : null}
                  {t("domain.connect")}
                </PrimaryButton>
              </div>
            ) : null}
          </>
        )}
      </div>
    </Modal>
  );
}
