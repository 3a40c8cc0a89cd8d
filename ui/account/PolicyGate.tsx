// The first screen until the current usage-policy summary is accepted.

import { useTranslation } from "react-i18next";

import { PrimaryButton } from "../shell/kit";
import { openUrl } from "../shell/services";
import { usePolicyStore } from "./policy";
import { usagePolicyUrl } from "./service";

export function PolicyGate() {
  const { t } = useTranslation();
  const accept = usePolicyStore((state) => state.accept);
  const points: unknown = t("aup.points", { returnObjects: true });

  return (
    <main data-policy-gate="" className="flex min-h-full items-center justify-center px-(--spacing-xl) py-(--spacing-3xl)">
      <div className="nb-reveal flex w-full max-w-prose flex-col gap-(--spacing-lg)">
        <h1 className="font-serif text-3xl leading-tight text-text-primary">{t("aup.title")}</h1>
        <p className="leading-relaxed text-text-secondary">{t("aup.intro")}</p>
        {Array.isArray(points) ? (
          <ul className="flex list-disc flex-col gap-(--spacing-sm) pl-(--spacing-xl) leading-relaxed text-text-secondary">
            {points.map((point, index) => (
              <li key={index}>{String(point)}</li>
            ))}
          </ul>
        ) : null}
        <button
          type="button"
          data-policy-read=""
          onClick={() => void openUrl(usagePolicyUrl()).catch(() => {})}
          className="self-start text-sm text-accent underline underline-offset-2 hover:text-accent-hover focus-visible:outline-2 focus-visible:outline-accent"
        >
          {t("aup.readFull")}
        </button>
        <PrimaryButton data-policy-accept="" className="self-start" onClick={accept}>
          {t("aup.accept")}
        </PrimaryButton>
      </div>
    </main>
  );
}
