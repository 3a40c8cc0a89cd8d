import { describe, expect, it } from "vitest";

import { annotationRequest, canvasPoint, imageType, notesComplete, withUsedColor } from "./annotate";
import { assetFileName, assetRequest, uniqueAssetName } from "./assets";

describe("asset file names", () => {
  it.each([
    ["Müşteri Logo.PNG", "mu-s-teri-logo.png"],
    ["IMG_2024 (1).JPG", "img-2024-1.jpg"],
    [".hidden", "hidden"],
    ["logo", "logo"],
    ["a".repeat(50) + ".png", "a".repeat(40) + ".png"],
    ["___.gif", "asset.gif"],
    ["photo.JP-G", "photo.jpg"],
    ["--Café--.webp", "cafe.webp"],
    ["x".repeat(39) + " y.svg", "x".repeat(39) + "-.svg"],
  ])("%s becomes %s", (picked, expected) => {
    expect(assetFileName(picked)).toBe(expected);
  });

  it("takes the next free number and remembers what it took", () => {
    const taken = new Set(["logo.png", "logo-2.png"]);
    expect(uniqueAssetName("logo.png", taken)).toBe("logo-3.png");
    expect(uniqueAssetName("logo.png", taken)).toBe("logo-4.png");
    expect(uniqueAssetName("photo.jpg", taken)).toBe("photo.jpg");
    expect(uniqueAssetName("photo.jpg", taken)).toBe("photo-2.jpg");
    expect(uniqueAssetName("logo", taken)).toBe("logo");
    expect(uniqueAssetName("logo", taken)).toBe("logo-2");
    expect([...taken]).toEqual(["logo.png", "logo-2.png", "logo-3.png", "logo-4.png", "photo.jpg", "photo-2.jpg", "logo", "logo-2"]);
  });

  it("writes the request in the founder's language, with or without a description", () => {
    expect(assetRequest(["/assets/a.png", "/assets/b.jpg"], "", "en")).toBe(
      "I added these images to public/assets/: /assets/a.png, /assets/b.jpg. Place them in fitting spots of the app (card image, photo, logo). Use exactly these paths and replace the placeholder images with them.",
    );
    expect(assetRequest(["/assets/a.png"], "Logo in the header", "tr")).toBe(
      "Bu görselleri public/assets/ klasörüne ekledim: /assets/a.png. Logo in the header Tam olarak bu yolları kullan ve yer tutucu görselleri bunlarla değiştir.",
    );
  });
});

describe("the annotator", () => {
  it.each([
    ["shot.png", "image/png"],
    ["SHOT.PNG", "image/png"],
    ["/home/me/Pictures/a.JPEG", "image/jpeg"],
    ["a.jpg", "image/jpeg"],
    ["a.gif", "image/gif"],
    ["a.svg", "image/svg+xml"],
    ["a.webp", "image/webp"],
    ["a.avif", "image/avif"],
    ["favicon.ico", "image/x-icon"],
    ["screenshot", "image/png"],
    ["a.bmp", "image/png"],
  ])("sends %s as %s", (path, type) => {
    expect(imageType(path)).toBe(type);
  });

  it("scales a pointer on a shrunken screenshot to the canvas's own units", () => {
    // A 1600×1000 screenshot shown 800×500 at (100, 50).
    expect(canvasPoint(500, 300, { left: 100, top: 50, width: 800, height: 500 }, 1600, 1000)).toEqual({ x: 800, y: 500 });
    expect(canvasPoint(100, 50, { left: 100, top: 50, width: 800, height: 500 }, 1600, 1000)).toEqual({ x: 0, y: 0 });
  });

  it("lists the colours in order of first use, each once, and needs a note for every one", () => {
    let used = withUsedColor([], "red");
    used = withUsedColor(used, "blue");
    used = withUsedColor(used, "red");
    expect(used).toEqual(["red", "blue"]);
    expect(notesComplete(used, { red: "bigger", blue: "  " })).toBe(false);
    expect(notesComplete(used, { red: "bigger", blue: "move" })).toBe(true);
  });

  it("sends one note as it is and several under the header, one line per colour", () => {
    const name = (color: string) => ({ red: "Red", blue: "Blue" })[color] ?? color;
    const header = "The spots I marked on the image (a separate request per color):";
    expect(annotationRequest(["blue"], { blue: "Make it darker" }, name, header)).toBe("Make it darker");
    expect(annotationRequest(["red", "blue"], { red: " center this ", blue: "darker" }, name, header)).toBe(
      "The spots I marked on the image (a separate request per color):\n- Red: center this\n- Blue: darker",
    );
  });
});
