// The publish address label of a product: one DNS label under the service's domain. Publishing
// and the backend client share these rules, so a slug offered anywhere is one the service takes.

// Labels the service keeps for itself or that would mislead a visitor.
export const reservedSubdomains: ReadonlySet<string> = new Set([
  "www", "api", "app", "admin", "mail", "email", "ftp", "ns", "ns1", "ns2", "dns", "mx", "cdn",
  "static", "assets", "img", "images", "media", "files", "download", "downloads", "blog", "docs",
  "doc", "help", "support", "status", "about", "contact", "legal", "privacy", "terms", "login",
  "signin", "signup", "register", "account", "accounts", "auth", "oauth", "sso", "dashboard",
  "nirab", "preview", "previews", "test", "testing", "staging", "stage", "dev", "demo", "beta",
  "alpha", "stripe", "webhook", "webhooks", "billing", "pay", "payment", "payments", "checkout",
]);

export const derivedSlugLength = 40;

export function slugify(text: string, n: number): string {
  const slug = text
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    // The dotless ı has no decomposition; without this "Dükkanı" would lose its last letter.
    .replace(/ı/g, "i")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, n)
    .replace(/-+$/, "");
  return slug || "app";
}

const dnsLabel = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/;

export function isValidSlug(slug: string): boolean {
  return (
    slug.length >= 3 &&
    slug.length <= 63 &&
    dnsLabel.test(slug) &&
    !slug.includes("--") &&
    !reservedSubdomains.has(slug)
  );
}

// A slug made from a product's name or idea, or empty when none of it is usable.
export function slugFromText(text: string): string {
  const slug = slugify(text, derivedSlugLength);
  if (slug === "app") return "";
  return isValidSlug(slug) ? slug : "";
}
