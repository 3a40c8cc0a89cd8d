// Entering the founder's own AI key, with the three steps to get one from the vendor's console.

import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { PrimaryButton } from "../shell/kit";
import { openUrl } from "../shell/services";
import { looksLikeAnthropicKey, saveAnthropicKey } from "./ownKey";
import { anthropicConsoleUrls } from "./service";

const linkStyle =
  "text-left text-xs text-accent underline underline-offset-2 hover:text-accent-hover focus-visible:outline-2 focus-visible:outline-accent";

function open(address: string) {
  void openUrl(address).catch(() => {});
}

export function AnthropicKeyPanel({ onDirtyChange }: { onDirtyChange?: (dirty: boolean) => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [invalid, setInvalid] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [stepsShown, setStepsShown] = useState(true);
  // A second Enter can arrive before the re-render that disables the button: the guard is here.
  const savingNow = useRef(false);
  const consoleUrls = anthropicConsoleUrls();

  const edit = (value: string) => {
    setText(value);
    setInvalid(false);
    setSaveFailed(false);
    onDirtyChange?.(value.trim() !== "");
  };

  const submit = async () => {
    if (savingNow.current) return;
    const key = text.trim();
    if (!key) return;
    if (!looksLikeAnthropicKey(key)) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    setSaveFailed(false);
    savingNow.current = true;
    setSaving(true);
    try {
      await saveAnthropicKey(key);
      setText("");
      onDirtyChange?.(false);
    } catch {
      setSaveFailed(true);
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  return (
    <div data-key-panel="" className="flex flex-col gap-(--spacing-sm)">
      <p className="text-sm font-medium text-text-primary">{t("account.byok.prompt")}</p>
      {/* The button moves under the field when the two do not fit side by side at the type size. */}
      <div className="flex flex-wrap gap-(--spacing-xs)">
        <input
          type="password"
          data-key-input=""
          value={text}
          autoComplete="off"
          spellCheck={false}
          placeholder={t("account.byok.placeholder")}
          aria-label={t("account.byok.prompt")}
          onChange={(event) => edit(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void submit();
            }
          }}
          className="min-w-[16ch] flex-1 rounded-md border border-border-default bg-bg-surface px-(--spacing-sm) py-(--spacing-xs) font-mono text-xs text-text-primary outline-none focus-visible:border-accent"
        />
        <PrimaryButton data-key-connect="" className="shrink-0" disabled={saving || text.trim() === ""} onClick={() => void submit()}>
          {t("account.byok.connect")}
        </PrimaryButton>
      </div>
      {invalid ? (
        <p role="alert" className="text-xs text-danger">
          {t("account.byok.invalid")}
        </p>
      ) : null}
      {saveFailed ? (
        <p role="alert" className="text-xs text-danger">
          {t("account.byok.saveFailed")}
        </p>
      ) : null}
      <button type="button" aria-expanded={stepsShown} className={linkStyle} onClick={() => setStepsShown((shown) => !shown)}>
        {stepsShown ? t("account.byok.steps.hide") : t("account.byok.steps.toggle")}
      </button>
      {stepsShown ? (
        <ol className="flex flex-col gap-(--spacing-xs)">
          <li>
            <button type="button" className={linkStyle} onClick={() => open(consoleUrls.home)}>
              {t("account.byok.steps.s1")}
            </button>
          </li>
          <li className="flex flex-col gap-(--spacing-xs)">
            <button type="button" className={linkStyle} onClick={() => open(consoleUrls.billing)}>
              {t("account.byok.steps.s2")}
            </button>
            <span className="text-xs text-warn">{t("account.byok.steps.s2warn")}</span>
          </li>
          <li>
            <button type="button" className={linkStyle} onClick={() => open(consoleUrls.keys)}>
              {t("account.byok.steps.s3")}
            </button>
          </li>
        </ol>
      ) : null}
      <p className="text-xs leading-relaxed text-text-muted">{t("account.byok.hint")}</p>
    </div>
  );
}
