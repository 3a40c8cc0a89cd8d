// Three ways to reach the support team: a prepared e-mail, the address to copy into a web mail
// service, and the support page at the section that fits the problem.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import type { SupportDialogProps } from "../../shell/composition";
import { Modal, PrimaryButton, SecondaryButton } from "../../shell/kit";
import { getAppVersion, openUrl } from "../../shell/services";
import { supportAddress, supportPageUrl } from "../service";
import { copyText, detectOsName, openSupportMail, productNameOf } from "./supportMail";

type MailState = "idle" | "opened" | "failed";

// `productIdea` gives the idea of the product in hand when the mail is written (null when no
// product is open); the mail names the product by it.
export function SupportDialog({
  onClose,
  seenMessage,
  pageAnchor = "",
  productIdea = () => null,
}: SupportDialogProps & { productIdea?: () => string | null }) {
  const { t, i18n } = useTranslation();
  const [version, setVersion] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [mail, setMail] = useState<MailState>("idle");
  const address = supportAddress(i18n.language);

  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (answer) => {
        if (live && typeof answer === "string" && answer !== "") setVersion(answer);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const sendMail = async () => {
    const os = detectOsName(navigator.userAgent);
    const opened = await openSupportMail(i18n.language, seenMessage, version, os, productNameOf(productIdea() ?? "") || null);
    setMail(opened ? "opened" : "failed");
  };

  const copyAddress = async () => {
    if (await copyText(address)) setCopied(true);
  };

  return (
    <Modal title={t("support.title")} ariaLabel={t("support.title")} onClose={onClose} maxWidth="md">
      <div data-support-dialog="" className="flex flex-col gap-(--spacing-md) text-sm">
        <p className="leading-relaxed text-text-secondary">{t("support.intro")}</p>
        <div className="flex flex-wrap gap-(--spacing-sm)">
          <PrimaryButton data-support-mail="" onClick={() => void sendMail()}>
            {t("support.sendMail")}
          </PrimaryButton>
          <SecondaryButton data-support-copy="" onClick={() => void copyAddress()}>
            {copied ? t("support.copied") : t("support.copyAddress")}
          </SecondaryButton>
        </div>
        <p data-support-address="" className="font-mono text-xs text-text-secondary select-all">
          {address}
        </p>
        {mail === "failed" ? (
          <p role="status" className="text-xs text-warn">
            {t("support.mailFailed")}
          </p>
        ) : null}
        {mail === "opened" ? (
          <p role="status" className="text-xs text-text-muted">
            {t("support.mailOpened")}
          </p>
        ) : null}
        <div className="flex flex-col items-start gap-(--spacing-xs) border-t border-border-subtle pt-(--spacing-md)">
          <SecondaryButton data-support-page="" onClick={() => void openUrl(supportPageUrl(pageAnchor)).catch(() => {})}>
            {t("support.openPage")}
          </SecondaryButton>
          <p className="text-xs text-text-muted">{t("support.pageHint")}</p>
        </div>
      </div>
    </Modal>
  );
}
