// The discoverable-profile dialog: the founder writes a pitch and a summary, publishes them with
// the gates the product passed, and can take the page down again. Typed text stays in the fields
// whatever the service answers.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { copyText } from "../../account/support/supportMail";
import { Modal, PrimaryButton, SecondaryButton, Spinner } from "../../shell/kit";
import { Dot, Working } from "../../shell/kit/parts";
import { fieldClass, LabelledField, useCopiedFlag } from "./fields";
import { deleteProfile, fetchProfile, profileGateCount, saveProfile, type ProfileGates } from "./networkService";
import { cutText } from "../../shell/text";

export const pitchMaxLength = 280;
export const summaryMaxLength = 1000;

export interface ProfilePanelProps {
  projectId: string;
  defaultPitch: string;
  gates: ProfileGates;
  lang: string;
  onClose(): void;
}

export function ProfilePanel({ projectId, defaultPitch, gates, lang, onClose }: ProfilePanelProps) {
  const { t } = useTranslation();
  const [loading, setLoading] = useState(true);
  const [pitch, setPitch] = useState("");
  const [summary, setSummary] = useState("");
  const [url, setUrl] = useState<string | null>(null);
  const [slug, setSlug] = useState<string | null>(null);
  const [action, setAction] = useState<"publish" | "unpublish" | null>(null);
  const [failed, setFailed] = useState(false);
  const [copied, flashCopied] = useCopiedFlag();
  // A second press before the state has re-rendered must not send a second request.
  const running = useRef(false);

  useEffect(() => {
    let current = true;
    fetchProfile(projectId)
      .then((stored) => {
        if (!current) return;
        setPitch(typeof stored.pitch === "string" && stored.pitch !== "" ? stored.pitch : cutText(defaultPitch, pitchMaxLength));
        setSummary(typeof stored.summary === "string" ? stored.summary : "");
        if (typeof stored.url === "string" && stored.url !== "") setUrl(stored.url);
        if (typeof stored.slug === "string" && stored.slug !== "") setSlug(stored.slug);
      })
      .catch((failure: unknown) => {
        if (!current) return;
        console.warn("profile load:", failure);
        setPitch(cutText(defaultPitch, pitchMaxLength));
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [projectId, defaultPitch]);

  const run = async (kind: "publish" | "unpublish", work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setAction(kind);
    setFailed(false);
    try {
      await work();
    } catch (failure) {
      console.warn("profile:", failure);
      setFailed(true);
    } finally {
      running.current = false;
      setAction(null);
    }
  };

  const publish = () =>
    run("publish", async () => {
      const saved = await saveProfile({ projectClientId: projectId, pitch: pitch.trim(), summary: summary.trim(), gates, lang });
      setUrl(saved.url);
      setSlug(saved.slug);
      if (await copyText(saved.url)) flashCopied();
    });

  const unpublish = () => {
    if (!slug) return;
    void run("unpublish", async () => {
      await deleteProfile(slug);
      setUrl(null);
      setSlug(null);
    });
  };

  const copy = async () => {
    if (url && (await copyText(url))) flashCopied();
  };

  const busy = action !== null;
  const published = slug !== null;
  const passed = Object.values(gates).filter((value) => value === true).length;
  const blank = pitch.trim() === "" && summary.trim() === "";

  return (
    <Modal title={t("profile.title")} ariaLabel={t("profile.close")} onClose={onClose} maxWidth="xl">
      <div data-profile-panel={loading ? "loading" : published ? "published" : "draft"} className="flex flex-col gap-(--spacing-md)">
        <p className="text-sm leading-relaxed text-text-secondary">{t("profile.intro")}</p>
        {loading ? (
          <Working>{t("profile.loading")}</Working>
        ) : (
          <>
            <p data-profile-status="" className="flex flex-wrap items-center gap-(--spacing-sm) text-sm">
              <Dot tone={published ? "positive" : "muted"} />
              <span className={published ? "text-positive" : "text-text-muted"}>
                {t(published ? "profile.statusPublished" : "profile.statusDraft")}
              </span>
              <span className="text-text-muted">
                {" · "}
                {t("profile.gates", { n: passed, total: profileGateCount })}
              </span>
            </p>
            <LabelledField id="profile-pitch" label={t("profile.pitchLabel")}>
              <input
                id="profile-pitch"
                data-profile-pitch=""
                type="text"
                value={pitch}
                maxLength={pitchMaxLength}
                disabled={busy}
                placeholder={t("profile.pitchPlaceholder")}
                onChange={(event) => setPitch(event.target.value)}
                className={fieldClass}
              />
            </LabelledField>
            <LabelledField id="profile-summary" label={t("profile.summaryLabel")}>
              <textarea
                id="profile-summary"
                data-profile-summary=""
                rows={4}
                value={summary}
                maxLength={summaryMaxLength}
                disabled={busy}
                placeholder={t("profile.summaryPlaceholder")}
                onChange={(event) => setSummary(event.target.value)}
                className={`${fieldClass} resize-y`}
              />
            </LabelledField>
            <p className="text-xs leading-relaxed text-text-muted">{t("profile.privacyNote")}</p>
            {failed ? (
              <p data-profile-error="" role="alert" className="text-sm leading-relaxed text-danger">
                {t("profile.error")}
              </p>
            ) : null}
            {published && url ? (
              <div data-profile-link="" className="flex flex-col gap-(--spacing-xs) rounded-md border border-border-subtle bg-bg-raised p-(--spacing-md)">
                <p className="text-sm text-text-secondary">{t("profile.publishedHint")}</p>
                <p data-profile-url="" className="font-mono text-xs break-all text-text-primary select-text">
                  {url}
                </p>
              </div>
            ) : null}
            <div className="flex flex-wrap items-center justify-end gap-(--spacing-sm)">
              {published ? (
                <>
                  <SecondaryButton data-action="profile-unpublish" disabled={busy} onClick={unpublish}>
                    {t("profile.unpublish")}
                  </SecondaryButton>
                  {url ? (
                    <SecondaryButton data-action="profile-copy" onClick={() => void copy()}>
                      {t(copied ? "profile.copied" : "profile.copy")}
                    </SecondaryButton>
                  ) : null}
                </>
              ) : null}
              <PrimaryButton data-action="profile-publish" disabled={busy || blank} onClick={() => void publish()}>
                {action === "publish" ? (
                  <span className="inline-flex items-center gap-(--spacing-xs)">
                    <Spinner />
                    {t("profile.publishing")}
                  </span>
                ) : (
                  t(published ? "profile.update" : "profile.publish")
                )}
              </PrimaryButton>
            </div>
          </>
        )}
      </div>
    </Modal>
  );
}
