// The Grow tab's content below its heading: payments, service keys and a custom domain (each shown
// only when its panel is there), then the phone-app section with Android packaging, the Google
// Play upload guide and the store content.

import { useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useBuildStore } from "../../pipeline/buildStore";
import type { SigningKeyChoice } from "../../pipeline/buildState";
import { formatDay } from "../../i18n/format";
import { FailureDetails } from "../../agent/FailureDetails";
import { playUploadGuide } from "../../operations/android/uploadGuide";
import { storeAssetsDir } from "../../operations/store/screenshots";
import { buildSetting } from "../../shell/bridge";
import { openPath, PrimaryButton, RichText, SecondaryButton } from "../../shell/kit";
import { openUrl } from "../../shell/services";
import { costLabel } from "../../shell/text";
import defaults from "../../../settings/defaults.json";
import { Dot, Kicker, Working, type Tone } from "../../shell/kit/parts";
import { useScreen, useScreenStore } from "../screenState";
import { workspaceSlots, type TabContentProps } from "../slots/slots";
import {
  artifactFolder,
  featureLineKey,
  hasStoreFile,
  iconLineKey,
  missingSecretCount,
  packagingBusy,
  screenshotLineKey,
} from "./growDecisions";

export function androidStudioUrl(): string {
  const value = buildSetting<unknown>("androidStudioUrl");
  return typeof value === "string" && value !== "" ? value : defaults.androidStudioUrl;
}

function openQuietly(path: string) {
  void openPath(path).catch(() => {});
}

function Line({ tone, children, ...rest }: { tone: Tone; children: ReactNode } & Record<`data-${string}`, string>) {
  const colour = tone === "positive" ? "text-positive" : tone === "danger" ? "text-danger" : "text-text-secondary";
  return (
    <p role={tone === "danger" ? "alert" : "status"} className={`flex items-start gap-(--spacing-sm) text-sm leading-relaxed ${colour}`} {...rest}>
      <span className="mt-[0.45em]">
        <Dot tone={tone} />
      </span>
      <span>{children}</span>
    </p>
  );
}

function ScrollBox({ children, ...rest }: { children: ReactNode } & Record<`data-${string}`, string>) {
  return (
    <div className="max-h-[42vh] overflow-y-auto rounded-md border border-border-subtle bg-bg-raised p-(--spacing-md) text-sm text-text-secondary select-text" {...rest}>
      {children}
    </div>
  );
}

function GrowButtons() {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const s = useBuildStore(
    useShallow((state) => ({
      id: state.currentProjectId,
      hasPayments: state.hasPayments,
      edgePayments: state.edgePayments,
      missing: missingSecretCount(state.requiredSecrets, state.providedSecrets),
    })),
  );
  if (!s.id) return null;
  const payments = s.hasPayments && !s.edgePayments && !!workspaceSlots.modalPanels.payments;
  const secrets = s.missing > 0 && !!workspaceSlots.modalPanels.serviceSecrets;
  const domain = !!workspaceSlots.customDomainPanel;
  if (!payments && !secrets && !domain) return null;
  return (
    <div className="flex flex-wrap gap-(--spacing-sm)">
      {payments ? (
        <SecondaryButton data-action="enable-payments" onClick={() => screen.getState().set({ openPanel: "payments" })}>
          {t("payments.enableCta")}
        </SecondaryButton>
      ) : null}
      {secrets ? (
        <SecondaryButton data-action="service-secrets" onClick={() => screen.getState().set({ openPanel: "serviceSecrets" })}>
          {t("serviceSecrets.cta", { count: s.missing })}
        </SecondaryButton>
      ) : null}
      {domain ? (
        <SecondaryButton data-action="custom-domain" onClick={() => screen.getState().set({ customDomainOpen: true })}>
          {t("domain.cta")}
        </SecondaryButton>
      ) : null}
    </div>
  );
}

function KeyFact({ label, children, ...rest }: { label: string; children: ReactNode } & Record<`data-${string}`, string>) {
  return (
    <div className="flex flex-col gap-(--spacing-xs)">
      <dt className="text-xs text-text-muted">{label}</dt>
      <dd className="text-sm break-words text-text-primary select-text" {...rest}>
        {children}
      </dd>
    </div>
  );
}

// One key moved aside from the upload key's place: what keytool read of it, and the founder's two
// answers. Nothing here deletes it.
function WaitingKey({ lang, choice, busy }: { lang: TabContentProps["lang"]; choice: SigningKeyChoice; busy: boolean }) {
  const { t } = useTranslation();
  const choose = useBuildStore((state) => state.chooseSigningKey);
  const load = useBuildStore((state) => state.loadSigningKeys);
  return (
    <div data-waiting-key={choice.name} data-key-read={choice.read} className="flex flex-col gap-(--spacing-sm) rounded-md border border-warn bg-bg-raised p-(--spacing-md)">
      <h4 className="text-sm font-medium text-text-primary">{t("build.native.keyTitle")}</h4>
      <p className="text-sm leading-relaxed text-text-secondary">{t("build.native.keyFound", { name: choice.name })}</p>
      {choice.read === "read" ? (
        <>
          <dl className="grid gap-(--spacing-sm) sm:grid-cols-2">
            <KeyFact label={t("build.native.keyOwner")} data-key-owner="">
              {choice.owner ?? "—"}
            </KeyFact>
            <KeyFact label={t("build.native.keyMade")} data-key-made="">
              {choice.madeAt === null ? "—" : formatDay(choice.madeAt, lang)}
            </KeyFact>
            <div className="sm:col-span-2">
              <KeyFact label={t("build.native.keyFingerprint")} data-key-fingerprint="">
                <span className="font-mono text-xs">{choice.fingerprint}</span>
              </KeyFact>
            </div>
          </dl>
          <p className="text-xs text-text-muted">{t("build.native.keyCompare")}</p>
        </>
      ) : (
        <Line tone="danger" data-key-line={choice.read}>
          {t(choice.read === "sandbox" ? "build.native.keySandbox" : "build.native.keyUnopened", { name: choice.name })}
        </Line>
      )}
      {choice.detail ? <FailureDetails name="key" detail={choice.detail} /> : null}
      <div className="flex flex-wrap gap-(--spacing-sm)">
        {choice.read === "read" ? (
          <PrimaryButton data-action="use-signing-key" disabled={busy} onClick={() => void choose?.(lang, choice.name, "use")}>
            {t("build.native.keyUse")}
          </PrimaryButton>
        ) : (
          <SecondaryButton data-action="read-signing-key" disabled={busy} onClick={() => void load?.(lang)}>
            {t("build.native.keyReadAgain")}
          </SecondaryButton>
        )}
        <SecondaryButton data-action="new-signing-key" disabled={busy} onClick={() => void choose?.(lang, choice.name, "new")}>
          {t("build.native.keyNew")}
        </SecondaryButton>
      </div>
    </div>
  );
}

function KeyChoices({ lang }: { lang: TabContentProps["lang"] }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      projectDir: state.projectDir,
      keys: state.signingKeys,
      busy: state.signingKeysBusy || state.nativeStatus === "packaging",
      loading: state.signingKeysBusy,
      error: state.signingKeyError,
      answer: state.signingKeyAnswer,
      load: state.loadSigningKeys,
    })),
  );
  // What waits is kept by the native side, so it is asked for whenever the product's section shows.
  const { projectDir, load } = s;
  useEffect(() => {
    if (projectDir) void load?.(lang);
  }, [projectDir, load]); // eslint-disable-line react-hooks/exhaustive-deps -- not again for a language change

  return (
    <>
      {s.keys.map((choice) => (
        <WaitingKey key={choice.name} lang={lang} choice={choice} busy={s.busy} />
      ))}
      {s.loading && s.keys.length > 0 ? <Working className="text-sm">{t("build.native.keyReading")}</Working> : null}
      {s.error ? (
        <Line tone="danger" data-key-line="error">
          {/* Already the founder's sentence, in the language the choice was made in. */}
          {s.error}
        </Line>
      ) : null}
      {s.answer ? (
        <Line tone="positive" data-key-line={s.answer.choice}>
          {t(s.answer.choice === "use" ? "build.native.keyUsed" : "build.native.keyNewChosen", { name: s.answer.name })}
        </Line>
      ) : null}
    </>
  );
}

function PackageGroup({ lang }: { lang: TabContentProps["lang"] }) {
  const { t } = useTranslation();
  const screen = useScreenStore();
  const guideOpen = useScreen((state) => state.uploadGuideOpen);
  const s = useBuildStore(
    useShallow((state) => ({
      projectDir: state.projectDir,
      nativeStatus: state.nativeStatus,
      nativeArtifact: state.nativeArtifact,
      nativeApkPath: state.nativeApkPath,
      nativeAabPath: state.nativeAabPath,
      nativeError: state.nativeError,
      nativeErrorDetail: state.nativeErrorDetail,
      nativeSdkBlocked: state.nativeSdkBlocked,
      nativePrereqIssue: state.nativePrereqIssue,
      deployStatus: state.deployStatus,
      packageAndroid: state.packageAndroid,
      packageAndroidAab: state.packageAndroidAab,
      cancelPackaging: state.cancelPackaging,
    })),
  );
  const busy = packagingBusy(s);
  const packaging = s.nativeStatus === "packaging";
  const publishing = s.deployStatus === "building" || s.deployStatus === "uploading";
  const again = (force: boolean) => {
    if (s.nativeArtifact === "aab") void s.packageAndroidAab?.(lang, force);
    else void s.packageAndroid?.(lang, force);
  };
  const folder = s.projectDir ? artifactFolder(s, s.projectDir) : null;

  return (
    <div className="flex flex-col gap-(--spacing-sm)">
      <Kicker as="h3">{t("build.native.groupPackage")}</Kicker>
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <SecondaryButton data-action="package-apk" disabled={busy} onClick={() => void s.packageAndroid?.(lang)}>
          {t(packaging && s.nativeArtifact === "apk" ? "build.native.packaging" : "build.native.ctaApk")}
        </SecondaryButton>
        <SecondaryButton data-action="package-aab" disabled={busy} onClick={() => void s.packageAndroidAab?.(lang)}>
          {t(packaging && s.nativeArtifact === "aab" ? "build.native.packaging" : "build.native.ctaAab")}
        </SecondaryButton>
        {packaging ? (
          <SecondaryButton data-action="cancel-packaging" onClick={() => s.cancelPackaging?.()}>
            {t("build.native.cancel")}
          </SecondaryButton>
        ) : null}
        {folder ? (
          <SecondaryButton data-action="reveal-artifact" onClick={() => openQuietly(folder)}>
            {t("build.native.reveal")}
          </SecondaryButton>
        ) : null}
        <SecondaryButton data-action="upload-guide" aria-expanded={guideOpen} onClick={() => screen.getState().set({ uploadGuideOpen: !guideOpen })}>
          {t("build.native.guide")}
        </SecondaryButton>
      </div>
      <KeyChoices lang={lang} />
      {packaging ? <Working className="text-sm">{t("build.native.packaging")}</Working> : null}
      {s.nativeStatus === "ready" ? (
        <Line tone="positive" data-native-line="ready">
          {t(s.nativeArtifact === "aab" ? "build.native.readyAab" : "build.native.readyApk")}
        </Line>
      ) : null}
      {s.nativeStatus === "error" ? (
        <div className="flex flex-col gap-(--spacing-sm)">
          <Line tone="danger" data-native-line="error" data-prereq={s.nativePrereqIssue ?? ""}>
            {/* Already the founder's sentence, in the language the packaging ran in. */}
            {s.nativeError ?? t("build.native.error")}
          </Line>
          {s.nativeErrorDetail ? <FailureDetails name="native" detail={s.nativeErrorDetail} /> : null}
          {s.nativePrereqIssue || s.nativeSdkBlocked ? (
            <div className="flex flex-wrap gap-(--spacing-sm)">
              {s.nativePrereqIssue ? (
                <>
                  <PrimaryButton data-action="install-studio" onClick={() => void openUrl(androidStudioUrl()).catch(() => {})}>
                    {t("build.native.installStudio")}
                  </PrimaryButton>
                  <SecondaryButton data-action="recheck" disabled={publishing} onClick={() => again(false)}>
                    {t("build.native.recheck")}
                  </SecondaryButton>
                </>
              ) : null}
              {s.nativeSdkBlocked ? (
                <SecondaryButton data-action="sdk-force" disabled={busy} onClick={() => again(true)}>
                  {t("build.native.sdkForce")}
                </SecondaryButton>
              ) : null}
            </div>
          ) : null}
        </div>
      ) : null}
      {guideOpen ? (
        <ScrollBox data-upload-guide="">
          <RichText source={playUploadGuide(lang)} />
        </ScrollBox>
      ) : null}
    </div>
  );
}

function StoreGroup({ lang }: { lang: TabContentProps["lang"] }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      projectDir: state.projectDir,
      busy: packagingBusy(state),
      listingStatus: state.listingStatus,
      listingMarkdown: state.listingMarkdown,
      listingSaved: state.listingSaved,
      listingCost: state.workCostUsd.listing ?? 0,
      screenshotStatus: state.screenshotStatus,
      screenshotCount: state.screenshotCount,
      screenshotMultiScreen: state.screenshotMultiScreen,
      screenshotError: state.screenshotError,
      iconStatus: state.iconStatus,
      iconError: state.iconError,
      featureStatus: state.featureStatus,
      featureError: state.featureError,
      generateStoreListing: state.generateStoreListing,
      generateStoreScreenshots: state.generateStoreScreenshots,
      generateStoreIcon: state.generateStoreIcon,
      generateStoreFeatureGraphic: state.generateStoreFeatureGraphic,
    })),
  );
  const busy = s.busy;
  const buttons = [
    { action: "store-listing", status: s.listingStatus, idle: "build.native.listing", working: "build.native.listingBusy", run: () => void s.generateStoreListing?.(lang) },
    { action: "store-shots", status: s.screenshotStatus, idle: "build.native.shots", working: "build.native.shotsBusy", run: () => void s.generateStoreScreenshots?.() },
    { action: "store-icon", status: s.iconStatus, idle: "build.native.icon", working: "build.native.iconBusy", run: () => void s.generateStoreIcon?.() },
    { action: "store-feature", status: s.featureStatus, idle: "build.native.feature", working: "build.native.featureBusy", run: () => void s.generateStoreFeatureGraphic?.() },
  ];
  const shots = screenshotLineKey(s);
  const icon = iconLineKey(s);
  const feature = featureLineKey(s);
  const projectDir = s.projectDir;

  return (
    <div className="flex flex-col gap-(--spacing-sm)">
      <Kicker as="h3">{t("build.native.groupStore")}</Kicker>
      <div className="flex flex-wrap gap-(--spacing-sm)">
        {buttons.map((button) => (
          <SecondaryButton key={button.action} data-action={button.action} disabled={busy || button.status === "generating"} onClick={button.run}>
            {t(button.status === "generating" ? button.working : button.idle)}
          </SecondaryButton>
        ))}
        {hasStoreFile(s) && projectDir ? (
          <SecondaryButton data-action="reveal-store-assets" onClick={() => openQuietly(`${projectDir.replace(/\/+$/, "")}/${storeAssetsDir}`)}>
            {t("build.native.assetsReveal")}
          </SecondaryButton>
        ) : null}
      </div>
      {s.listingStatus === "error" ? (
        <Line tone="danger" data-store-line="listing">
          {t("build.native.listingError")}
        </Line>
      ) : null}
      {s.listingStatus === "ready" && s.listingMarkdown ? (
        <>
          <Line tone="positive" data-store-line="listing">
            {t(s.listingSaved ? "build.native.listingReady" : "build.native.listingReadyNoFile")}
          </Line>
          <ScrollBox data-listing="">
            <RichText source={s.listingMarkdown} />
          </ScrollBox>
          {costLabel(s.listingCost, lang) ? (
            <p data-work-cost="listing" className="text-xs text-text-muted">
              {t("build.cost.line", { cost: costLabel(s.listingCost, lang) })}
            </p>
          ) : null}
        </>
      ) : null}
      {shots ? (
        <Line tone={s.screenshotStatus === "ready" ? "positive" : "danger"} data-store-line="shots">
          {t(shots, { n: s.screenshotCount })}
        </Line>
      ) : null}
      {icon ? (
        <Line tone={s.iconStatus === "ready" ? "positive" : "danger"} data-store-line="icon">
          {t(icon)}
        </Line>
      ) : null}
      {feature ? (
        <Line tone={s.featureStatus === "ready" ? "positive" : "danger"} data-store-line="feature">
          {t(feature)}
        </Line>
      ) : null}
    </div>
  );
}

function PhoneAppSection({ lang }: TabContentProps) {
  const { t } = useTranslation();
  return (
    <section data-phone-app="" className="flex flex-col gap-(--spacing-lg) rounded-lg border border-border-subtle bg-bg-surface p-(--spacing-lg)">
      <div className="flex flex-col gap-(--spacing-xs)">
        <h3 className="text-base font-medium text-text-primary">{t("build.native.title")}</h3>
        <p className="text-sm text-text-muted">{t("build.native.hint")}</p>
      </div>
      <PackageGroup lang={lang} />
      <StoreGroup lang={lang} />
    </section>
  );
}

export function GrowTab({ lang }: TabContentProps) {
  const s = useBuildStore(useShallow((state) => ({ projectDir: state.projectDir, mobile: state.projectType === "mobile" || state.isPwa })));
  return (
    <div data-grow="" className="flex flex-col gap-(--spacing-lg)">
      <GrowButtons />
      {s.projectDir && s.mobile ? <PhoneAppSection lang={lang} /> : null}
    </div>
  );
}
