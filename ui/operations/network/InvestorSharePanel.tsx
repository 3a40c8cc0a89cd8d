// The investor share dialog: the founder package goes to one investor (or anyone holding the
// link) for a chosen time, with the code's redacted snapshot only when the founder asks for it.
// Below the form, every share made so far with its state and its views, each revocable. A
// refused creation keeps what the founder typed.

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { copyText } from "../../account/support/supportMail";
import { classifyError } from "../../agent/errors";
import { failureText } from "../../agent/process";
import { formatNumber } from "../../i18n/format";
import { Chip, Modal, PrimaryButton, SecondaryButton, Spinner } from "../../shell/kit";
import { Dot, toneClass, Working } from "../../shell/kit/parts";
import { isLeavingSecretRefusal } from "../android/leavingPasswords";
import { fieldClass, LabelledField, useCopiedFlag } from "./fields";
import { createShare, defaultTtl, grantStatus, grantStatusTone, ttlChoices, ttlTextKey, type TtlChoice } from "./investorShare";
import { listInvestorGrants, revokeInvestorGrant, type InvestorGrant } from "./networkService";

export interface InvestorSharePanelProps {
  markdown: string;
  defaultTitle: string;
  projectDir: string | null;
  lang: string;
  onClose(): void;
}

function GrantLine({ grant, revoking, disabled, onRevoke }: { grant: InvestorGrant; revoking: boolean; disabled: boolean; onRevoke(): void }) {
  const { t, i18n } = useTranslation();
  const status = grantStatus(grant);
  const tone = grantStatusTone[status];
  return (
    <li
      data-grant={grant.slug}
      data-grant-status={status}
      className="flex flex-wrap items-center justify-between gap-(--spacing-sm) rounded-md border border-border-subtle bg-bg-raised px-(--spacing-md) py-(--spacing-sm)"
    >
      <div className="flex min-w-0 flex-col gap-(--spacing-xs)">
        <p className="flex flex-wrap items-center gap-(--spacing-sm) text-sm">
          <span data-grant-to="" className="font-medium break-all text-text-primary">
            {grant.investor_email || t("investor.publicLink")}
          </span>
          {grant.scope === "dd_code" ? (
            <span data-grant-code="" className="rounded-sm border border-border-default px-(--spacing-xs) text-xs text-text-secondary">
              {t("investor.codeTag")}
            </span>
          ) : null}
        </p>
        <p className="flex flex-wrap items-center gap-(--spacing-xs) text-xs">
          <Dot tone={tone} />
          <span data-grant-state="" className={toneClass(tone)}>
            {t(`investor.status.${status}`)}
          </span>
          <span className="text-text-muted">
            {" · "}
            {t("investor.viewCount", { n: formatNumber(grant.view_count ?? 0, i18n.language) })}
          </span>
        </p>
      </div>
      {status !== "revoked" ? (
        <SecondaryButton data-action="investor-revoke" aria-busy={revoking} disabled={disabled} onClick={onRevoke}>
          {t(revoking ? "investor.revoking" : "investor.revoke")}
        </SecondaryButton>
      ) : null}
    </li>
  );
}

export function InvestorSharePanel({ markdown, defaultTitle, projectDir, lang, onClose }: InvestorSharePanelProps) {
  const { t } = useTranslation();
  const [email, setEmail] = useState("");
  const [ttl, setTtl] = useState<TtlChoice>(defaultTtl);
  const [withCode, setWithCode] = useState(false);
  const [creating, setCreating] = useState(false);
  // Whether the last creation failed; with the refusal's own text when it names the file to fix.
  const [failed, setFailed] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [made, setMade] = useState<{ url: string; emailed: boolean } | null>(null);
  const [grants, setGrants] = useState<InvestorGrant[] | null>(null);
  const [revoking, setRevoking] = useState<string | null>(null);
  const [copied, flashCopied] = useCopiedFlag();
  // A second press before the state has re-rendered must not send a second request.
  const creatingNow = useRef(false);
  const revokingNow = useRef(false);
  // Only the newest load of the list may fill it: an older answer arriving late would show
  // shares as they were before a creation or a revocation.
  const loads = useRef(0);
  const mounted = useRef(true);

  const reload = useCallback(async () => {
    const ticket = ++loads.current;
    let listed: InvestorGrant[] = [];
    try {
      listed = await listInvestorGrants();
    } catch (failure) {
      console.warn("investor shares:", failure);
    }
    if (mounted.current && ticket === loads.current) setGrants(listed);
  }, []);

  useEffect(() => {
    mounted.current = true;
    void reload();
    return () => {
      mounted.current = false;
    };
  }, [reload]);

  const create = async () => {
    if (creatingNow.current) return;
    creatingNow.current = true;
    setCreating(true);
    setFailed(false);
    setRefusal(null);
    setMade(null);
    try {
      const share = await createShare({ markdown, title: defaultTitle, email, ttl, withCode, projectDir, lang });
      if (!mounted.current) return;
      setMade({ url: share.url, emailed: share.emailed });
      setEmail("");
      void reload();
      if (await copyText(share.url)) flashCopied();
    } catch (failure) {
      console.warn("investor share:", failure);
      const text = failureText(failure);
      if (mounted.current) {
        setFailed(true);
        setRefusal(isLeavingSecretRefusal(text) ? text : null);
      }
    } finally {
      creatingNow.current = false;
      if (mounted.current) setCreating(false);
    }
  };

  const revoke = async (slug: string) => {
    if (revokingNow.current) return;
    revokingNow.current = true;
    setRevoking(slug);
    try {
      await revokeInvestorGrant(slug);
    } catch (failure) {
      // The list that follows shows whether the share is still open.
      console.warn("investor share revoke:", failure);
    } finally {
      revokingNow.current = false;
      if (mounted.current) setRevoking(null);
    }
    await reload();
  };

  const copy = async () => {
    if (made && (await copyText(made.url))) flashCopied();
  };

  return (
    <Modal title={t("investor.title")} ariaLabel={t("investor.close")} onClose={onClose} maxWidth="xl">
      <div data-investor-share={creating ? "creating" : made ? "created" : "form"} className="flex flex-col gap-(--spacing-md)">
        <p className="text-sm leading-relaxed text-text-secondary">{t("investor.intro")}</p>
        <LabelledField id="investor-email" label={t("investor.emailLabel")}>
          <input
            id="investor-email"
            data-investor-email=""
            type="email"
            value={email}
            disabled={creating}
            placeholder={t("investor.emailPlaceholder")}
            aria-describedby="investor-email-hint"
            onChange={(event) => setEmail(event.target.value)}
            className={fieldClass}
          />
          <p id="investor-email-hint" className="text-xs leading-relaxed text-text-muted">
            {t("investor.emailHint")}
          </p>
        </LabelledField>
        <div className="flex flex-col gap-(--spacing-xs)">
          <p id="investor-ttl" className="text-sm text-text-secondary">
            {t("investor.ttlLabel")}
          </p>
          <div role="group" aria-labelledby="investor-ttl" className="flex flex-wrap gap-(--spacing-xs)">
            {ttlChoices.map((choice) => (
              <Chip key={choice || "never"} data-ttl={choice || "never"} active={ttl === choice} disabled={creating} onClick={() => setTtl(choice)}>
                {t(ttlTextKey[choice])}
              </Chip>
            ))}
          </div>
        </div>
        <div className="flex flex-col gap-(--spacing-xs)">
          <label className="inline-flex items-center gap-(--spacing-sm) text-sm text-text-primary">
            <input
              type="checkbox"
              data-investor-code=""
              checked={withCode && !!projectDir}
              disabled={!projectDir || creating}
              aria-describedby="investor-code-hint"
              onChange={(event) => setWithCode(event.target.checked)}
              className="size-[1em] shrink-0 accent-accent"
            />
            {t("investor.codeLabel")}
          </label>
          <p id="investor-code-hint" className="text-xs leading-relaxed text-text-muted">
            {t(projectDir ? "investor.codeHint" : "investor.codeUnavailable")}
          </p>
        </div>
        {failed ? (
          <p data-investor-error="" role="alert" className="text-sm leading-relaxed text-danger">
            {refusal ? classifyError(refusal, lang).message : t("investor.error")}
          </p>
        ) : null}
        {made ? (
          <div data-investor-link="" className="flex flex-col gap-(--spacing-xs) rounded-md border border-border-subtle bg-bg-raised p-(--spacing-md)">
            {made.emailed ? (
              <p data-investor-emailed="" className="text-sm text-positive">
                {t("investor.emailSent")}
              </p>
            ) : null}
            <p className="text-sm text-text-secondary">{t("investor.createdHint")}</p>
            <p data-investor-url="" className="font-mono text-xs break-all text-text-primary select-text">
              {made.url}
            </p>
          </div>
        ) : null}
        <div className="flex flex-wrap items-center justify-end gap-(--spacing-sm)">
          {made ? (
            <SecondaryButton data-action="investor-copy" onClick={() => void copy()}>
              {t(copied ? "investor.copied" : "investor.copy")}
            </SecondaryButton>
          ) : null}
          <PrimaryButton data-action="investor-create" disabled={creating} onClick={() => void create()}>
            {creating ? (
              <span className="inline-flex items-center gap-(--spacing-xs)">
                <Spinner />
                {t("investor.creating")}
              </span>
            ) : (
              t("investor.create")
            )}
          </PrimaryButton>
        </div>
        <section data-investor-grants={grants === null ? "loading" : grants.length === 0 ? "empty" : "listed"} className="flex flex-col gap-(--spacing-sm) border-t border-border-subtle pt-(--spacing-md)">
          <h3 className="text-sm font-medium text-text-primary">{t("investor.listTitle")}</h3>
          {grants === null ? (
            <Working className="text-sm">{t("investor.loading")}</Working>
          ) : grants.length === 0 ? (
            <p className="text-sm text-text-muted">{t("investor.empty")}</p>
          ) : (
            <ul className="flex flex-col gap-(--spacing-sm)">
              {grants.map((grant) => (
                <GrantLine
                  key={grant.id || grant.slug}
                  grant={grant}
                  revoking={revoking === grant.slug}
                  disabled={revoking !== null}
                  onRevoke={() => void revoke(grant.slug)}
                />
              ))}
            </ul>
          )}
        </section>
      </div>
    </Modal>
  );
}
