import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { i18n } from "../../i18n";
import { lazyView, type LazyPlace } from "./lazyView";

function Greeting({ name }: { name: string }) {
  return <p>Hello {name}</p>;
}

// A view whose code arrives when the test says so.
function deferredView() {
  let arrive!: () => void;
  const arrived = new Promise<typeof Greeting>((resolve) => (arrive = () => resolve(Greeting)));
  let loads = 0;
  const load = () => {
    loads += 1;
    return arrived;
  };
  return { load, arrive, loads: () => loads };
}

describe("a view loaded when first shown", () => {
  it.each<[LazyPlace, "en" | "tr", string, boolean]>([
    ["inline", "en", "Loading…", false],
    ["inline", "tr", "Yükleniyor…", false],
    ["overlay", "en", "Loading…", true],
  ])("says it is opening (%s, %s) until its code is there, then shows it with its props", async (place, lang, text, overlay) => {
    await i18n.changeLanguage(lang);
    const { load, arrive, loads } = deferredView();
    const View = lazyView(load, place);
    const { container } = render(<View name="Ayşe" />);
    expect(screen.getByRole("status").textContent).toBe(text);
    expect(container.querySelector(".fixed") !== null).toBe(overlay);
    expect(loads()).toBe(1);
    await act(async () => arrive());
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("Hello Ayşe")).toBeTruthy();
  });

  it("fetches its code once, however often it is shown", async () => {
    const { load, arrive, loads } = deferredView();
    const View = lazyView(load);
    const first = render(<View name="one" />);
    await act(async () => arrive());
    first.unmount();
    render(<View name="two" />);
    expect(screen.getByText("Hello two")).toBeTruthy();
    expect(loads()).toBe(1);
  });
});
