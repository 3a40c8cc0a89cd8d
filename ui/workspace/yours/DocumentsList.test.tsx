import { render } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";

import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { i18n } from "../../i18n";
import { registerDocument } from "../../operations/documents/registry";
import { founderDocuments } from "../slots/founderDocs";
import { DocumentsList } from "./DocumentsList";

for (const entry of founderDocuments) registerDocument(entry);

beforeEach(() => {
  useBuildStore.setState({ ...buildDefaults(), status: "done", currentProjectId: "p1", projectDir: "/home/f/NirabProjects/cafe" });
});

describe("a failed pricing suggestion in the documents list", () => {
  it.each([
    ["en", null, "Couldn't create the pricing suggestion — could be a connection or load issue; try again."],
    ["en", "pricing-unreadable", "An answer came back for the pricing suggestion, but I couldn't read a price plan from it. Try again."],
    ["tr", "pricing-unreadable", "Fiyat önerisi için bir yanıt geldi ama içinden bir fiyat planı okuyamadım. Tekrar dene."],
  ] as const)("in %s with the reason %s says: %s", async (lang, reason, text) => {
    await i18n.changeLanguage(lang);
    useBuildStore.setState({ pricingStatus: "error", pricingError: reason });
    const { container } = render(<DocumentsList lang={lang} />);
    expect(container.querySelector('[data-document="pricing"] [role="alert"]')?.textContent).toBe(text);
    expect(container.querySelector('[data-action="pricing-create"]')).not.toBeNull();
  });
});
