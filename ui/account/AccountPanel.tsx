// The account panel in the top-left corner: how the AI is paid (own key or account credits),
// sign-in and sign-out, the credit balance, the stuck-build telemetry consent, the products kept
// on the account, and the way to support.

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { copiedResetMs, copyText, PrimaryButton, SecondaryButton, useUiStore } from "../shell/kit";
import { Working } from "../shell/kit/parts";
import { usePreferencesStore } from "../shell/preferences/store";
import { openUrl } from "../shell/services";
import { useAgentLoginPresent } from "./agentLogin";
import { AnthropicKeyPanel } from "./AnthropicKeyPanel";
import { fetchServiceConfig, useAuthStore } from "./authStore";
import { balanceColor, balanceColorClass, fetchBalance, formatBalance } from "./balance";
import { clearAnthropicKey } from "./ownKey";
import { accountPageUrl } from "./service";
import { saveNirabToken, startBrowserSignIn, useSignInStore } from "./signIn";
import { signOut } from "./signOut";
import { fetchAdoptableProjects, webAddressOrNull, type AdoptableProject } from "./sync";
import { cutText } from "../shell/text";

const linkStyle =
  "text-left text-xs text-accent underline underline-offset-2 hover:text-accent-hover focus-visible:outline-2 focus-visible:outline-accent";

function openInBrowser(address: string) {
  void openUrl(address).catch(() => {});
}

// The balance of the connected account while the service offers managed AI; forgotten otherwise.
function useBalance(active: boolean, open: boolean) {
  const [micros, setMicros] = useState<number | null>(null);
  const [loading, setLoading] = useState(false);
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    setLoading(true);
    const value = await fetchBalance();
    if (mine !== generation.current) return;
    setMicros(value);
    setLoading(false);
  }, []);

  const forget = useCallback(() => {
    generation.current++;
    setMicros(null);
    setLoading(false);
  }, []);

  useEffect(() => {
    if (active) void load();
    else forget();
  }, [active, open, load, forget]);

  return { micros, loading, reload: load, forget };
}

// Whether the runs use the agent's own login: with neither an own key nor an account they do, when
// the agent has one. A first-time founder's agent has none, and nothing then runs on it. Asked at
// every opening, since the founder may sign the agent in or out meanwhile.
function useRunsOnAgentLogin(credentialStored: boolean, open: boolean): boolean {
  return useAgentLoginPresent(open && !credentialStored);
}

function AdoptedProducts() {
  const { t } = useTranslation();
  const hasToken = useAuthStore((state) => !!state.nirabToken);
  const [running, setRunning] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [list, setList] = useState<AdoptableProject[] | null>(null);

  const look = async () => {
    setMessage(null);
    setList(null);
    setRunning(true);
    const found = await fetchAdoptableProjects();
    setRunning(false);
    if (found === null) setMessage(hasToken ? "account.adopt.failed" : "account.adopt.signInFirst");
    else if (found.length === 0) setMessage("account.adopt.empty");
    else setList(found);
  };

  return (
    <section data-account-adopt="" className="flex flex-col gap-(--spacing-xs)">
      <h2 className="text-xs font-medium text-text-primary">{t("account.adopt.title")}</h2>
      <p className="text-xs leading-relaxed text-text-muted">{t("account.adopt.body")}</p>
      <SecondaryButton className="self-start" disabled={running} onClick={() => void look()}>
        {running ? t("account.adopt.working") : t("account.adopt.cta")}
      </SecondaryButton>
      {message ? (
        <p role="status" className="text-xs text-text-secondary">
          {t(message)}
        </p>
      ) : null}
      {list ? (
        <>
          <ul className="flex flex-col gap-(--spacing-xs)">
            {list.map((item, index) => {
              const idea = typeof item.idea === "string" ? item.idea : "";
              const id = typeof item.id === "string" ? item.id : "";
              const live = webAddressOrNull(item.deployUrl);
              return (
                <li key={id || index} data-adopt-item="" className="flex flex-col text-xs">
                  <span className="text-text-primary">{idea ? cutText(idea, 60) : cutText(id, 8)}</span>
                  {live ? (
                    <button type="button" className={linkStyle} onClick={() => openInBrowser(live)}>
                      {typeof item.liveSlug === "string" && item.liveSlug ? item.liveSlug : t("account.adopt.openLive")}
                    </button>
                  ) : (
                    <span className="text-text-muted">{t("account.adopt.notLive")}</span>
                  )}
                </li>
              );
            })}
          </ul>
          <p className="text-xs leading-relaxed text-text-muted">{t("account.adopt.filesNote")}</p>
        </>
      ) : null}
    </section>
  );
}

// While the browser sign-in waits: what is happening, and the address to copy into a browser
// that did not come up by itself.
function SignInWaiting({ address, openFailed }: { address: string; openFailed: boolean }) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);
  const block = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedResetMs);
    return () => clearTimeout(timer);
  }, [copied]);
  // The press made this below the button, where a small window or a large type puts it under
  // the panel's fold: the panel scrolls it into view, Copy included and clear of the panel's edge
  // by its padding, so the press visibly did something. Again for a new address, and when the
  // browser could not be opened.
  useEffect(() => {
    block.current?.scrollIntoView?.({ block: "nearest" });
  }, [address, openFailed]);
  return (
    <div ref={block} data-account-signin-waiting="" className="flex scroll-my-(--spacing-lg) flex-col gap-(--spacing-xs)">
      <Working className="text-xs">{t("account.signedOut.waiting")}</Working>
      <p role={openFailed ? "alert" : undefined} className={`text-xs leading-relaxed ${openFailed ? "text-danger" : "text-text-muted"}`}>
        {t(openFailed ? "account.signedOut.openFailed" : "account.signedOut.linkHint")}
      </p>
      <code
        data-signin-link=""
        className="rounded-md border border-border-subtle bg-bg-raised px-(--spacing-sm) py-(--spacing-xs) font-mono text-xs break-all select-all"
      >
        {address}
      </code>
      <SecondaryButton data-action="copy-signin-link" className="self-start" onClick={() => void copyText(address).then(setCopied)}>
        {t(copied ? "account.signedOut.linkCopied" : "account.signedOut.copyLink")}
      </SecondaryButton>
    </div>
  );
}

function SignedOut() {
  const { t } = useTranslation();
  const [pasteShown, setPasteShown] = useState(false);
  const [pasted, setPasted] = useState("");
  const { saveFailed, waitingUrl, openFailed } = useSignInStore(
    useShallow(({ saveFailed, waitingUrl, openFailed }) => ({ saveFailed, waitingUrl, openFailed })),
  );

  const connect = () => {
    const token = pasted.trim();
    if (!token) return;
    setPasted("");
    // The founder sees a failure through the sign-in store; the field is already empty.
    saveNirabToken(token).catch((error) => console.error("[nirab] storing the pasted token failed:", error));
  };

  return (
    <div data-account-signed-out="" className="flex flex-col gap-(--spacing-sm)">
      <p className="text-sm font-medium text-text-primary">{t("account.signedOut.prompt")}</p>
      <PrimaryButton data-account-browser-connect="" onClick={() => void startBrowserSignIn().catch(() => {})}>
        {t("account.signedOut.browserConnect")}
      </PrimaryButton>
      {waitingUrl ? (
        <SignInWaiting address={waitingUrl} openFailed={openFailed} />
      ) : (
        <p className="text-xs leading-relaxed text-text-muted">{t("account.signedOut.browserHint")}</p>
      )}
      {saveFailed ? (
        <p role="alert" data-account-token-failed="" className="text-xs text-danger">
          {t("account.signedOut.saveFailed")}
        </p>
      ) : null}
      {pasteShown ? (
        <div className="flex flex-wrap gap-(--spacing-xs)">
          <input
            type="password"
            data-token-input=""
            value={pasted}
            autoComplete="off"
            spellCheck={false}
            placeholder={t("account.signedOut.placeholder")}
            aria-label={t("account.signedOut.placeholder")}
            onChange={(event) => setPasted(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                connect();
              }
            }}
            className="min-w-[16ch] flex-1 rounded-md border border-border-default bg-bg-surface px-(--spacing-sm) py-(--spacing-xs) font-mono text-xs text-text-primary outline-none focus-visible:border-accent"
          />
          <PrimaryButton data-token-connect="" className="shrink-0" disabled={pasted.trim() === ""} onClick={connect}>
            {t("account.signedOut.connect")}
          </PrimaryButton>
        </div>
      ) : (
        <button type="button" data-token-paste-toggle="" className={linkStyle} onClick={() => setPasteShown(true)}>
          {t("account.signedOut.pasteToggle")}
        </button>
      )}
    </div>
  );
}

export function AccountPanel() {
  const { t, i18n } = useTranslation();
  const { nirabToken, anthropicKey, managedAi } = useAuthStore(
    useShallow(({ nirabToken, anthropicKey, managedAi }) => ({ nirabToken, anthropicKey, managedAi })),
  );
  const { accountOpen, setAccountOpen, openSupport } = useUiStore(
    useShallow(({ accountOpen, setAccountOpen, openSupport }) => ({ accountOpen, setAccountOpen, openSupport })),
  );
  const { telemetryConsent, setTelemetryConsent } = usePreferencesStore(
    useShallow(({ telemetryConsent, setTelemetryConsent }) => ({ telemetryConsent, setTelemetryConsent })),
  );
  const hasToken = !!nirabToken;
  const hasKey = !!anthropicKey;
  const [keyDirty, setKeyDirty] = useState(false);
  const panelRef = useRef<HTMLDivElement>(null);
  const balance = useBalance(hasToken && managedAi, accountOpen);
  const onAgentLogin = useRunsOnAgentLogin(hasKey || hasToken, accountOpen);

  // Every opening asks the service's configuration again; every closing forgets the key field.
  useEffect(() => {
    if (accountOpen) void fetchServiceConfig();
    else setKeyDirty(false);
  }, [accountOpen]);

  // A stray click outside closes the panel, unless a key is being pasted into it.
  useEffect(() => {
    if (!accountOpen || keyDirty) return;
    const onPointerDown = (event: MouseEvent) => {
      if (panelRef.current && event.target instanceof Node && !panelRef.current.contains(event.target)) setAccountOpen(false);
    };
    document.addEventListener("mousedown", onPointerDown);
    return () => document.removeEventListener("mousedown", onPointerDown);
  }, [accountOpen, keyDirty, setAccountOpen]);

  const balanceShown = hasToken && managedAi && balance.micros !== null;
  let toggleLabel;
  if (balanceShown) {
    // The balance alone, in its colour: the words about a low balance belong to the runs that
    // need the credits.
    toggleLabel = <span className={balanceColorClass[balanceColor(balance.micros!)]}>{formatBalance(balance.micros!, i18n.language)}</span>;
  } else if (hasKey) {
    toggleLabel = t("account.byok.badge");
  } else {
    toggleLabel = t("account.title");
  }

  return (
    <div ref={panelRef} data-account-panel="" className="relative z-30 print:hidden">
      <button
        type="button"
        data-account-toggle=""
        aria-expanded={accountOpen}
        onClick={() => setAccountOpen(!accountOpen)}
        className="inline-flex items-center gap-(--spacing-xs) rounded-full border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-xs) text-sm font-medium text-text-primary shadow-sm transition-colors hover:bg-bg-raised focus-visible:outline-2 focus-visible:outline-accent"
      >
        {toggleLabel}
      </button>
      {accountOpen ? (
        // 280 px at the default type size, growing with it (15.5rem is 280 px at 18 px), so a key
        // field and its button still share a line at the largest size; never wider than the window.
        <div
          data-account-body=""
          className="nb-reveal absolute top-full left-0 mt-(--spacing-sm) flex max-h-[calc(100vh-6rem)] w-[max(280px,15.5rem)] max-w-[calc(100vw-2*var(--spacing-md))] flex-col gap-(--spacing-md) overflow-y-auto rounded-lg border border-border-default bg-bg-surface p-(--spacing-lg) text-text-primary shadow-lg"
        >
          {onAgentLogin ? (
            <p data-account-agent-login="" className="text-xs leading-relaxed text-text-secondary">
              {t("account.agentLoginNote")}
            </p>
          ) : null}
          {hasKey ? (
            <div data-account-key-connected="" className="flex flex-col gap-(--spacing-sm)">
              <p className="text-xs leading-relaxed text-text-secondary">{t("account.byok.connected")}</p>
              <SecondaryButton className="self-start" onClick={() => void clearAnthropicKey()}>
                {t("account.byok.disconnect")}
              </SecondaryButton>
              {hasToken && managedAi ? <p className="text-xs text-text-muted">{t("account.byok.disconnectHint")}</p> : null}
            </div>
          ) : (
            <AnthropicKeyPanel onDirtyChange={setKeyDirty} />
          )}

          <div role="separator" className="flex items-center gap-(--spacing-sm) text-xs text-text-muted">
            <span className="h-px flex-1 bg-border-subtle" />
            <span>{t("account.managed.divider")}</span>
            <span className="h-px flex-1 bg-border-subtle" />
          </div>

          {hasToken ? (
            <div data-account-signed-in="" className="flex flex-col gap-(--spacing-sm)">
              {managedAi ? (
                <>
                  <div className="flex items-center justify-between text-sm">
                    <span className="text-text-secondary">{t("account.balance")}</span>
                    {balance.loading ? (
                      <span data-account-balance="" aria-busy="true" className="inline-flex items-center gap-(--spacing-xs) text-text-muted">
                        …
                      </span>
                    ) : balance.micros !== null ? (
                      <span data-account-balance="" className={`font-medium ${balanceColorClass[balanceColor(balance.micros)]}`}>
                        {formatBalance(balance.micros, i18n.language)}
                      </span>
                    ) : (
                      <button type="button" data-account-balance-retry="" className={linkStyle} onClick={() => void balance.reload()}>
                        {t("account.balanceRetry")}
                      </button>
                    )}
                  </div>
                  <PrimaryButton className="self-start" onClick={() => openInBrowser(accountPageUrl())}>
                    {t("account.addCredits")}
                  </PrimaryButton>
                </>
              ) : (
                <p className="text-xs text-text-secondary">{t("account.byokAiNote")}</p>
              )}
              <SecondaryButton
                data-account-sign-out=""
                className="self-start"
                onClick={() => {
                  balance.forget();
                  void signOut();
                }}
              >
                {t("account.signOut")}
              </SecondaryButton>
            </div>
          ) : (
            <SignedOut />
          )}

          <label className="flex items-start gap-(--spacing-sm) text-xs">
            <input
              type="checkbox"
              checked={telemetryConsent}
              onChange={(event) => setTelemetryConsent(event.target.checked)}
              className="mt-0.5 size-[1em] shrink-0 accent-(--color-accent)"
            />
            <span className="flex flex-col gap-(--spacing-xs)">
              <span className="text-text-primary">{t("account.telemetry.label")}</span>
              <span className="leading-relaxed text-text-muted">{t("account.telemetry.hint")}</span>
            </span>
          </label>

          <AdoptedProducts />

          <button
            type="button"
            data-account-support=""
            className={linkStyle}
            onClick={() => {
              setAccountOpen(false);
              openSupport();
            }}
          >
            {t("account.support")}
          </button>
        </div>
      ) : null}
    </div>
  );
}
