import { render } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";

import { i18n } from "../../i18n";
import { BrainstormPanel } from "./BrainstormPanel";
import { useBrainstormStore } from "./brainstorm";

beforeEach(async () => {
  await i18n.changeLanguage("en");
  useBrainstormStore.getState().close();
});

describe("the brainstorm chat", () => {
  it("opens with the typing in its input, so the founder's first words land there", async () => {
    const user = userEvent.setup();
    useBrainstormStore.getState().start();
    render(<BrainstormPanel lang="en" />);
    const input = document.querySelector<HTMLTextAreaElement>("[data-brainstorm-input]")!;
    expect(document.activeElement).toBe(input);
    await user.keyboard("a recipe swap");
    expect(input.value).toBe("a recipe swap");
  });
});
