import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", () => import("../prompts/testing/nodeServices"));

import { installFakeBridge } from "../shell/testing/fakeBridge";
import { copyName, copyPickedPictures } from "./pickedPictures";

let work: string;
let product: string;
let pictures: string;
let asked: Record<string, unknown>[];

beforeEach(() => {
  // The native copy (tested with the native commands): a plain file of at most maxBytes.
  asked = [];
  installFakeBridge().handle("copy_file", (args: Record<string, unknown>) => {
    asked.push(args);
    const info = statSync(args.src as string);
    if (!info.isFile() || info.size > (args.maxBytes as number)) throw "refused";
    copyFileSync(args.src as string, args.dest as string);
    return null;
  });
  work = mkdtempSync(path.join(tmpdir(), "nirab-picked-"));
  product = path.join(work, "NirabProjects", "shop");
  pictures = path.join(work, "Pictures");
  mkdirSync(product, { recursive: true });
  mkdirSync(pictures);
});

afterEach(() => {
  rmSync(work, { recursive: true, force: true });
});

const picture = (name: string, bytes: string | Buffer) => {
  const file = path.join(pictures, name);
  writeFileSync(file, bytes);
  return file;
};

describe("the copies' names", () => {
  it.each([
    ["reference", 0, "/home/a/Pictures/Mood Board.PNG", "reference-1.png"],
    ["brand", 1, "/home/a/Downloads/logo.svg", "brand-2.svg"],
    ["brand", 0, "/home/a/Downloads/logo", "brand-1"],
    ["reference", 2, "/home/a/Pictures/.hidden", "reference-3"],
    ["reference", 0, "/home/a/Pictures/a.tar.gz", "reference-1.gz"],
    ["brand", 0, "/home/a/Pictures/x.p n g", "brand-1"],
    ["brand", 0, "/home/a/Pictures/x.averylongext", "brand-1"],
  ] as const)("%s %i of %s is %s", (kind, index, picked, name) => {
    expect(copyName(kind, index, picked)).toBe(name);
  });
});

describe("copying the picked pictures into the product", () => {
  it("copies each one, byte for byte, and names the copies", async () => {
    const mood = picture("mood.png", Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x00, 0xff]));
    const logo = picture("logo.svg", "<svg/>");
    const copies = await copyPickedPictures(`${product}/`, [mood], [logo]);
    expect(copies).toEqual({
      referenceImages: [`${product}/.nirab/picked/reference-1.png`],
      brandImages: [`${product}/.nirab/picked/brand-1.svg`],
      unreadable: [],
    });
    expect([...readFileSync(copies.referenceImages[0])]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x00, 0xff]);
    expect(readFileSync(copies.brandImages[0], "utf8")).toBe("<svg/>");
  });

  it("names what could not be read and copies the rest", async () => {
    const large = picture("large.png", "");
    truncateSync(large, 20 * 1024 * 1024 + 1);
    const limit = picture("limit.png", "");
    truncateSync(limit, 20 * 1024 * 1024);
    const folder = path.join(pictures, "folder.png");
    mkdirSync(folder);
    const gone = path.join(pictures, "gone.png");
    const logo = picture("logo.png", "logo");
    const copies = await copyPickedPictures(product, [gone, large, limit], [folder, logo]);
    expect(copies.unreadable).toEqual([gone, large, folder]);
    expect(copies.referenceImages).toEqual([`${product}/.nirab/picked/reference-3.png`]);
    expect(copies.brandImages).toEqual([`${product}/.nirab/picked/brand-2.png`]);
    expect(readdirSync(path.join(product, ".nirab/picked")).sort()).toEqual(["brand-2.png", "reference-3.png"]);
  });

  it("asks the native copy for each picture, with the size limit", async () => {
    const mood = picture("mood.png", "mood");
    const logo = picture("logo.svg", "<svg/>");
    await copyPickedPictures(product, [mood], [logo]);
    expect(asked).toEqual([
      { src: mood, dest: `${product}/.nirab/picked/reference-1.png`, maxBytes: 20971520 },
      { src: logo, dest: `${product}/.nirab/picked/brand-1.svg`, maxBytes: 20971520 },
    ]);
  });

  it.each([
    [".nirab", (elsewhere: string) => symlinkSync(elsewhere, path.join(product, ".nirab"))],
    [".nirab/picked", (elsewhere: string) => (mkdirSync(path.join(product, ".nirab")), symlinkSync(elsewhere, path.join(product, ".nirab/picked")))],
    ["a file at .nirab", () => writeFileSync(path.join(product, ".nirab"), "x")],
  ])("copies nothing where %s is not a real folder, and names every picture", async (_name, arrange) => {
    const elsewhere = path.join(work, "elsewhere");
    mkdirSync(elsewhere);
    arrange(elsewhere);
    const mood = picture("mood.png", "mood");
    const copies = await copyPickedPictures(product, [mood], []);
    expect(copies).toEqual({ referenceImages: [], brandImages: [], unreadable: [mood] });
    expect(readdirSync(elsewhere)).toEqual([]);
    expect(asked).toEqual([]);
  });

  it("touches nothing when nothing was picked", async () => {
    expect(await copyPickedPictures(product, [], [])).toEqual({ referenceImages: [], brandImages: [], unreadable: [] });
    expect(readdirSync(product)).toEqual([]);
  });
});
