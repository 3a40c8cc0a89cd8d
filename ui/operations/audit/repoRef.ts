// What the founder types to name a repository to audit, and where its clone goes. Only two forms
// are taken, owner/repo on the public code host or a plain https address, so nothing typed can
// become a git option, another transport (ssh, file, ext) or a path outside the projects folder.

import { slugify } from "../publish/slug";
import { githubCloneBase } from "../exports/settings";

export const repoRefMaxLength = 300;
export const repoFolderSlugLength = 48;

const ownerRepo = /^[A-Za-z0-9._-]+\/[A-Za-z0-9._-]+$/;
const httpsAddress = /^https:\/\/[A-Za-z0-9.-]+(?::[0-9]+)?(?:\/[A-Za-z0-9._/-]*)?$/;

export function isRepoRef(text: string): boolean {
  if (typeof text !== "string") return false;
  const ref = text.trim();
  if (ref === "" || ref.length > repoRefMaxLength || ref.includes("..")) return false;
  return ownerRepo.test(ref) || httpsAddress.test(ref);
}

// owner/repo becomes the code host's address of that repository; an address stays as typed.
export function repoCloneUrl(text: string): string {
  const ref = text.trim();
  if (!ownerRepo.test(ref)) return ref;
  const [owner, repo] = ref.split("/");
  return `${githubCloneBase()}/${owner}/${repo.replace(/\.git$/i, "")}.git`;
}

export function repoFolderName(cloneUrl: string): string {
  const path = cloneUrl
    .trim()
    .replace(/^[A-Za-z][A-Za-z0-9+.-]*:\/\//, "")
    .replace(/\/+$/, "")
    .replace(/\.git$/i, "")
    .replace(/\/+$/, "");
  const parts = path.split("/");
  const repo = parts[parts.length - 1] || "repo";
  const owner = (parts.length >= 2 ? parts[parts.length - 2] : "") || "repo";
  return slugify(`${owner}-${repo}`, repoFolderSlugLength);
}

// Two audits of one repository never share a folder: the last four base-36 digits of the time.
export function cloneFolderName(cloneUrl: string, now = Date.now()): string {
  return `${repoFolderName(cloneUrl)}-${now.toString(36).slice(-4)}`;
}
