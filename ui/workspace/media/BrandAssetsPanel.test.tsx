import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { useBuildStore } from "../../pipeline/buildStore";
import { i18n } from "../../i18n";
import { BrandAssetsPanel } from "./BrandAssetsPanel";

beforeEach(async () => {
  await i18n.changeLanguage("en");
});

describe("the brand-asset panel", { timeout: 30_000 }, () => {
  it("keeps what was copied before a failure, lists each reference once and applies them in one request", async () => {
    const user = userEvent.setup({ delay: null });
    const iterate = vi.fn(async () => {});
    useBuildStore.setState({ iterate });
    const picks = [["/p/a.png", "/p/b.png"], [], ["/p/a.png"]];
    const copy = vi
      .fn()
      .mockResolvedValueOnce(["/assets/a.png"])
      .mockRejectedValueOnce(new Error("refused"))
      .mockResolvedValueOnce(["/assets/a.png"]);
    const onClose = vi.fn();
    render(<BrandAssetsPanel projectDir="/home/f/NirabProjects/shop" lang="en" onClose={onClose} pick={async () => picks.shift() ?? []} copy={copy} />);
    const apply = screen.getByRole("button", { name: "Apply & place" }) as HTMLButtonElement;
    expect(apply.disabled).toBe(true);

    await user.click(screen.getByRole("button", { name: "Choose files" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Couldn't copy the image — it may be too large or an unsupported type; try another file."));
    expect([...document.querySelectorAll("[data-asset]")].map((item) => item.getAttribute("data-asset"))).toEqual(["/assets/a.png"]);
    expect(apply.disabled).toBe(false);

    // A cancelled dialog changes nothing; a reference already listed is not listed again.
    await user.click(screen.getByRole("button", { name: "Choose files" }));
    await user.click(screen.getByRole("button", { name: "Choose files" }));
    await waitFor(() => expect(document.querySelector("[data-brand-assets]")?.getAttribute("data-brand-assets")).toBe("ready"));
    expect(document.querySelectorAll("[data-asset]").length).toBe(1);

    await user.click(apply);
    expect(onClose).toHaveBeenCalledOnce();
    expect(iterate).toHaveBeenCalledWith(
      "I added these images to public/assets/: /assets/a.png. Place them in fitting spots of the app (card image, photo, logo). Use exactly these paths and replace the placeholder images with them.",
      "en",
    );
  });
  it.each([
    ["en", "cannot create /home/f/NirabProjects/shop/public/assets: Too many levels of symbolic links (os error 40)", "A link in your product folder leads public/assets somewhere else, so nothing was copied there. Ask for a change that makes public/assets a plain folder, then try again."],
    ["tr", "Güvenlik: '/home/f/NirabProjects/shop/public/assets/logo.png' yolunda bir sembolik bağ var.", "Ürün klasöründeki bir bağlantı public/assets'i başka bir yere götürüyor; bu yüzden oraya hiçbir şey kopyalanmadı. public/assets'i sıradan bir klasör yapan bir değişiklik iste, sonra yeniden dene."],
    ["en", "Is a directory (os error 21)", "Couldn't copy the image — it may be too large or an unsupported type; try another file."],
  ] as const)("in %s, says a copy refused for a link in the product as such: %s", async (lang, failure, shown) => {
    await i18n.changeLanguage(lang);
    const user = userEvent.setup({ delay: null });
    render(<BrandAssetsPanel projectDir="/home/f/NirabProjects/shop" lang={lang} onClose={() => {}} pick={async () => ["/p/logo.png"]} copy={vi.fn().mockRejectedValue(failure)} />);
    await user.click(screen.getByRole("button", { name: lang === "en" ? "Choose files" : "Dosya seç" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(shown));
  });
});
