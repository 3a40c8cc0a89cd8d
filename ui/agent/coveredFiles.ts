// The names in a product folder that every run's sandbox covers (the native side's
// `signing_covers`): the signing folder and whatever was moved aside from its place
// (`nirab-signing*` at the top), the Android key's properties (`android/key.properties`) and the
// data exports (`nirab-veri-*.json` at the top). They hold the upload key, its passwords and the
// customers' data, so the application's own file work on a product's behalf reads, shows and
// writes nothing under them. Letter case is folded and any depth counts, which covers a little
// more than the sandbox does and never less.

const dataExport = /^nirab-veri-.*\.json$/;

// On a path below the product folder, "/"-separated, without a leading slash. A covered name at
// any depth counts, so a copy moved into a subfolder is still left alone.
export function isCoveredPath(relative: string): boolean {
  const parts = relative
    .split("/")
    .filter((part) => part !== "" && part !== ".")
    .map((part) => part.toLowerCase());
  if (parts.length >= 2 && parts[0] === "android" && parts[1] === "key.properties") return true;
  return parts.some((part) => part.startsWith("nirab-signing") || dataExport.test(part));
}
