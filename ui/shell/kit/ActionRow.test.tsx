import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { ActionRow } from "./ActionRow";

describe("action row", () => {
  it.each([
    { surface: undefined, background: "bg-bg-canvas" },
    { surface: "surface" as const, background: "bg-bg-surface" },
  ])("sticks to the foot of the scrolling region on the $background it stands on", ({ surface, background }) => {
    render(
      <ActionRow surface={surface} data-testid="row" className="justify-between">
        <button type="button">Build</button>
      </ActionRow>,
    );
    const row = screen.getByTestId("row");
    expect(row.className.split(" ")).toEqual(expect.arrayContaining(["sticky", "bottom-0", background, "justify-between"]));
    expect(row.contains(screen.getByRole("button", { name: "Build" }))).toBe(true);
  });
});
