// The home view: the idea, an optional product type, inspiration and brand images and a web
// reference, then the spec run. Also what Nirab can and cannot build, the own-key gate, the
// similar-product prompt and the projects list below everything.

import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { useAgentLoginPresent } from "../account/agentLogin";
import { AnthropicKeyPanel } from "../account/AnthropicKeyPanel";
import { canRunAi, useAuthStore } from "../account/authStore";
import { useBuildStore } from "../pipeline/buildStore";
import { useProjectsStore } from "../projects/projectsStore";
import { capabilityCatalogue, capabilityLimits, projectTypes } from "../prompts/capabilities";
import { ActionRow, Chip, CloseGlyph, PrimaryButton, SecondaryButton, useUiStore } from "../shell/kit";
import { addPicked, homeGate, referenceUrlWarning } from "./screenRules";
import { pickImages } from "./images";
import { Card, Kicker, TextButton } from "../shell/kit/parts";
import { ProjectsList } from "./ProjectsList";
import { useScreen, useScreenStore } from "./screenState";
import { workspaceSlots } from "./slots/slots";
import { clip, fileNameOf, type Lang } from "../shell/text";

export function CapabilitiesPanel({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  return (
    // Scrolls within itself, so that it never pushes the idea box below it out of the window.
    <div
      data-capabilities=""
      role="region"
      tabIndex={0}
      aria-label={t("capabilities.toggle")}
      className="nb-reveal flex max-h-[40vh] flex-col gap-(--spacing-lg) overflow-y-auto rounded-lg border border-border-subtle bg-bg-surface p-(--spacing-lg) focus-visible:outline-2 focus-visible:outline-accent"
    >
      <ul className="grid grid-cols-1 gap-(--spacing-md) sm:grid-cols-2">
        {capabilityCatalogue.map((item) => (
          <li key={item.key} className="flex flex-col gap-(--spacing-xs)">
            <span className="text-sm font-medium text-text-primary">{item.title[lang]}</span>
            <span className="text-sm leading-relaxed text-text-muted">{item.desc[lang]}</span>
          </li>
        ))}
      </ul>
      <div className="flex flex-col gap-(--spacing-xs)">
        <p className="text-sm font-medium text-text-primary">{t("capabilities.limitsTitle")}</p>
        <ul className="flex list-disc flex-col gap-(--spacing-xs) pl-(--spacing-xl) text-sm leading-relaxed text-text-muted">
          {capabilityLimits.map((item, index) => (
            <li key={index}>{item.title[lang]}</li>
          ))}
        </ul>
      </div>
    </div>
  );
}

export function ProjectTypePicker() {
  const { t } = useTranslation();
  const { projectType, setProjectType } = useBuildStore(useShallow((state) => ({ projectType: state.projectType, setProjectType: state.setProjectType })));
  return (
    <div className="flex flex-col gap-(--spacing-xs)">
      <Kicker as="span" id="project-type-label">
        {t("projectType.label")}
      </Kicker>
      <div role="group" aria-labelledby="project-type-label" className="flex flex-wrap gap-(--spacing-sm)">
        {projectTypes.map((type) => (
          <Chip key={type} data-type={type} active={projectType === type} onClick={() => setProjectType(projectType === type ? null : type)}>
            {t(`projectType.types.${type}`)}
          </Chip>
        ))}
      </div>
    </div>
  );
}

function ImageChips({ paths, onRemove }: { paths: string[]; onRemove(path: string): void }) {
  const { t } = useTranslation();
  if (paths.length === 0) return null;
  return (
    <ul className="flex flex-wrap gap-(--spacing-xs)">
      {paths.map((path) => (
        <li key={path} className="inline-flex items-center gap-(--spacing-xs) rounded-md border border-border-subtle bg-bg-raised py-[2px] pr-[2px] pl-(--spacing-sm) text-xs text-text-secondary">
          <span className="max-w-[14rem] truncate" title={path}>
            {fileNameOf(path)}
          </span>
          <button
            type="button"
            aria-label={`${t("reference.remove")}: ${fileNameOf(path)}`}
            title={t("reference.remove")}
            onClick={() => onRemove(path)}
            className="inline-flex items-center rounded-sm p-(--spacing-xs) text-text-muted hover:text-danger focus-visible:outline-2 focus-visible:outline-accent"
          >
            <CloseGlyph width="1em" height="1em" />
          </button>
        </li>
      ))}
    </ul>
  );
}

export function ReferencesInput({ hideHeading = false }: { hideHeading?: boolean }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      referenceImages: state.referenceImages,
      brandImages: state.brandImages,
      referenceUrl: state.referenceUrl,
      setReferenceImages: state.setReferenceImages,
      setBrandImages: state.setBrandImages,
      setReferenceUrl: state.setReferenceUrl,
    })),
  );

  // The lists are read again after the dialog: the founder may have removed a chip meanwhile.
  const pick = async (into: "reference" | "brand") => {
    const picked = await pickImages().catch(() => [] as string[]);
    if (picked.length === 0) return;
    const { referenceImages, brandImages, setReferenceImages, setBrandImages } = useBuildStore.getState();
    if (into === "reference") {
      const next = addPicked(referenceImages, brandImages, picked);
      setReferenceImages(next.list);
      setBrandImages(next.other);
    } else {
      const next = addPicked(brandImages, referenceImages, picked);
      setBrandImages(next.list);
      setReferenceImages(next.other);
    }
  };

  return (
    <div data-references="" className="flex flex-col gap-(--spacing-md)">
      {hideHeading ? null : <Kicker>{t("reference.groupHeading")}</Kicker>}
      <div className="flex flex-col gap-(--spacing-xs)">
        <SecondaryButton data-action="add-reference" className="self-start" onClick={() => void pick("reference")}>
          {t("reference.add")}
        </SecondaryButton>
        <ImageChips paths={s.referenceImages} onRemove={(path) => s.setReferenceImages(s.referenceImages.filter((p) => p !== path))} />
      </div>
      <div className="flex flex-col gap-(--spacing-xs)">
        <SecondaryButton data-action="add-brand" className="self-start" onClick={() => void pick("brand")}>
          {t("reference.brandAdd")}
        </SecondaryButton>
        <ImageChips paths={s.brandImages} onRemove={(path) => s.setBrandImages(s.brandImages.filter((p) => p !== path))} />
      </div>
      <div className="flex flex-col gap-(--spacing-xs)">
        <input
          type="url"
          data-reference-url=""
          value={s.referenceUrl}
          placeholder={t("reference.urlPlaceholder")}
          aria-label={t("reference.urlPlaceholder")}
          spellCheck={false}
          onChange={(event) => s.setReferenceUrl(event.target.value)}
          className="w-full rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) text-sm text-text-primary placeholder:text-text-muted focus-visible:border-accent focus-visible:outline-2 focus-visible:outline-accent"
        />
        {referenceUrlWarning(s.referenceUrl) ? (
          <p data-url-invalid="" className="text-xs text-warn">
            {t("reference.urlInvalid")}
          </p>
        ) : null}
      </div>
    </div>
  );
}

function SimilarPrompt({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({
      similarPrompt: state.similarPrompt,
      dismissSimilarPrompt: state.dismissSimilarPrompt,
      openSaved: state.openSaved,
      startSpec: state.startSpec,
    })),
  );
  const record = useProjectsStore((state) => state.projects.find((project) => project.id === s.similarPrompt?.id));
  if (!s.similarPrompt || !record) return null;
  return (
    <Card data-similar="" className="nb-reveal flex flex-col gap-(--spacing-sm) border-warn">
      <p className="font-medium text-text-primary">{t("similar.title")}</p>
      <p className="text-text-secondary">“{clip(record.idea, 90)}”</p>
      <p className="text-sm text-text-muted">{t("similar.body")}</p>
      <div className="flex flex-wrap gap-(--spacing-sm)">
        <PrimaryButton
          data-action="improve-similar"
          onClick={() => {
            s.dismissSimilarPrompt();
            s.openSaved(record);
          }}
        >
          {t("similar.improve")}
        </PrimaryButton>
        <SecondaryButton data-action="create-new" onClick={() => void s.startSpec?.(lang, { skipSimilar: true })}>
          {t("similar.createNew")}
        </SecondaryButton>
      </div>
    </Card>
  );
}

function IdeaEntry({ lang, byokHint }: { lang: Lang; byokHint: boolean }) {
  const { t } = useTranslation();
  const s = useBuildStore(
    useShallow((state) => ({ idea: state.idea, projectType: state.projectType, setIdea: state.setIdea, startSpec: state.startSpec })),
  );
  const hasProjects = useProjectsStore((state) => state.projects.length > 0);
  const setAccountOpen = useUiStore((state) => state.setAccountOpen);
  // With neither an account nor an own key, builds run on the agent's own login where it has one.
  const onAgentLogin = useAgentLoginPresent(byokHint);
  const referencesOpen = useScreen((state) => state.referencesOpen);
  const screen = useScreenStore();
  const brainstorm = workspaceSlots.brainstorm;
  const ready = s.idea.trim() !== "";
  const start = () => {
    if (ready) void s.startSpec?.(lang);
  };

  // No box of its own: the action row then sticks within the whole home view, so the Build
  // button stays in view even while the idea box is scrolled out of it.
  return (
    <div className="contents">
      <textarea
        data-idea=""
        // Typing goes straight into the idea once the home view appears (after the usage policy too).
        autoFocus
        rows={4}
        value={s.idea}
        aria-label={t("build.intro")}
        placeholder={s.projectType ? t(`projectType.placeholder.${s.projectType}`) : t("build.placeholder")}
        onChange={(event) => s.setIdea(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            start();
          }
        }}
        className={
          // The margin keeps the action row that sticks below it from covering it when scrolled to.
          "w-full scroll-mb-[5rem] resize-y rounded-lg border border-border-default bg-bg-surface px-(--spacing-lg) py-(--spacing-md) " +
          "leading-relaxed text-text-primary placeholder:text-text-muted focus-visible:border-accent focus-visible:outline-2 focus-visible:outline-accent"
        }
      />
      {byokHint ? (
        <p data-byok-hint={onAgentLogin ? "agent-login" : "key"} className="text-sm leading-relaxed text-text-secondary">
          {t(onAgentLogin ? "build.byokHint.agentLogin" : "build.byokHint.text")}{" "}
          <TextButton className="inline underline" onClick={() => setAccountOpen(true)}>
            {t("build.byokHint.action")}
          </TextButton>
        </p>
      ) : null}
      <ActionRow className="justify-between">
        {brainstorm ? (
          <TextButton data-action="brainstorm" onClick={brainstorm.start}>
            {t("brainstorm.entry")}
          </TextButton>
        ) : (
          <span />
        )}
        <PrimaryButton data-action="build" disabled={!ready} onClick={start}>
          {t("build.submit")}
        </PrimaryButton>
      </ActionRow>
      <SimilarPrompt lang={lang} />
      {hasProjects ? <p className="text-sm text-text-muted">{t("build.projects.newAppHint")}</p> : null}
      {ready ? (
        <div data-idea-details="" className="nb-reveal flex flex-col gap-(--spacing-lg)">
          <ProjectTypePicker />
          <TextButton data-action="references" aria-expanded={referencesOpen} className="self-start" onClick={() => screen.getState().set({ referencesOpen: !referencesOpen })}>
            {referencesOpen ? "−" : "+"} {t("reference.detailToggle")}
          </TextButton>
          {referencesOpen ? <ReferencesInput hideHeading /> : null}
        </div>
      ) : null}
    </div>
  );
}

export function HomeView({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const gate = useAuthStore(
    useShallow((state) =>
      homeGate({ authHydrated: state.authHydrated, canRunAi: canRunAi(state), hasToken: !!state.nirabToken, hasKey: !!state.anthropicKey }),
    ),
  );
  const capabilitiesOpen = useScreen((state) => state.capabilitiesOpen);
  const screen = useScreenStore();
  const entry = useRef<HTMLDivElement>(null);
  const BelowIdea = workspaceSlots.homeBelowIdea;
  // Opening the capabilities brings the idea box back into view when the list moved it down.
  useEffect(() => {
    if (capabilitiesOpen) entry.current?.querySelector("textarea")?.scrollIntoView?.({ block: "nearest" });
  }, [capabilitiesOpen]);

  return (
    <section data-view="home" className="flex flex-col gap-(--spacing-xl)">
      <div className="flex flex-col gap-(--spacing-sm)">
        <h1 className="font-serif text-3xl leading-tight text-text-primary">{t("build.title")}</h1>
        <p className="leading-relaxed text-text-secondary">{t("build.intro")}</p>
      </div>
      <div className="flex flex-col gap-(--spacing-md)">
        <TextButton
          data-action="capabilities"
          aria-expanded={capabilitiesOpen}
          className="self-start"
          onClick={() => screen.getState().set({ capabilitiesOpen: !capabilitiesOpen })}
        >
          {t(capabilitiesOpen ? "capabilities.hide" : "capabilities.toggle")}
        </TextButton>
        {capabilitiesOpen ? <CapabilitiesPanel lang={lang} /> : null}
      </div>
      {gate.entry === "idea" ? (
        <div ref={entry} className="contents">
          <IdeaEntry lang={lang} byokHint={gate.byokHint} />
          {BelowIdea ? <BelowIdea lang={lang} /> : null}
        </div>
      ) : (
        <Card data-key-gate="" className="flex flex-col gap-(--spacing-lg)">
          <p className="leading-relaxed text-text-primary">{t("build.authGate.title")}</p>
          <AnthropicKeyPanel />
        </Card>
      )}
      <ProjectsList />
    </section>
  );
}
