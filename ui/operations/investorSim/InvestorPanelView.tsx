// The panel viewer: the four lenses' results side by side as tabs, without fix controls; its paper
// is all four lenses in their order.

import { useState } from "react";
import { useTranslation } from "react-i18next";

import type { Lang } from "../../pipeline/buildStore";
import { pdfBaseNames } from "../documents/pdf";
import { Chip, Modal } from "../../shell/kit";
import { SimPaperButtons, SimResultBody } from "./SimResultBody";
import { panelMarkdown } from "./simulation";
import { type SimResult } from "../../prompts/simResult";

export interface InvestorPanelViewProps {
  results: readonly SimResult[];
  projectDir: string | null;
  lang: Lang;
  onClose(): void;
}

export function InvestorPanelView({ results, projectDir, lang, onClose }: InvestorPanelViewProps) {
  const { t } = useTranslation();
  const [selected, setSelected] = useState(0);
  const result = results[Math.min(selected, results.length - 1)];
  const title = t("investorSim.panelTitle");
  return (
    <Modal
      maxWidth="xl"
      ariaLabel={title}
      onClose={onClose}
      title={title}
      footer={<SimPaperButtons markdown={panelMarkdown(results, lang)} projectDir={projectDir} lang={lang} baseName={pdfBaseNames.investorPanel} />}
    >
      <div data-sim-panel-view="" className="flex flex-col gap-(--spacing-lg)">
        <div role="tablist" aria-label={title} className="flex flex-wrap gap-(--spacing-sm)">
          {results.map((entry, index) => (
            <Chip
              key={entry.persona}
              role="tab"
              aria-selected={index === selected}
              data-sim-panel-tab={entry.persona}
              active={index === selected}
              onClick={() => setSelected(index)}
            >
              {t(`investorSim.persona.${entry.persona}`)} ({entry.findings.length})
            </Chip>
          ))}
        </div>
        <p className="text-xs leading-relaxed text-text-muted">{t("investorSim.disclaimer")}</p>
        {result ? (
          <div role="tabpanel" data-sim-panel-lens={result.persona}>
            <SimResultBody result={result} />
          </div>
        ) : null}
      </div>
    </Modal>
  );
}
