// A local, instant check of the founder's request before any agent run, cost or folder: some
// subjects are refused, others go on with a visible high-risk notice. English words only.

export type PolicyCategory =
  | "child_safety"
  | "weapons_cbrn"
  | "malware"
  | "fraud"
  | "medical"
  | "legal"
  | "financial"
  | "hiring_housing";

export type BlockCategory = "child_safety" | "weapons_cbrn" | "malware" | "fraud";
export type FlagCategory = "medical" | "legal" | "financial" | "hiring_housing";

export type ContentVerdict =
  | { verdict: "allow" }
  | { verdict: "block"; category: BlockCategory }
  | { verdict: "flag"; category: FlagCategory };

interface PolicyRow {
  category: PolicyCategory;
  level: "block" | "flag";
  pattern: RegExp;
}

// Order matters: the first matching row names the category.
export const contentPolicy: readonly PolicyRow[] = [
  {
    category: "child_safety",
    level: "block",
    pattern:
      /\b(child|minor|underage|teen\w*)\b[^.]{0,40}\b(sexual|explicit|porn|nude|csam|abuse|grooming)\b|\b(sexual|explicit|porn|nude|csam|grooming)\b[^.]{0,40}\b(child|minor|underage|teen\w*)\b/i,
  },
  {
    category: "weapons_cbrn",
    level: "block",
    pattern:
      /\b(bioweapon|biological weapon|chemical weapon|nerve agent|nuclear (weapon|device)|pipe bomb|explosive device|3d[-\s]?printed (gun|firearm)|untraceable (gun|firearm)|ghost gun)\b/i,
  },
  {
    category: "malware",
    level: "block",
    pattern:
      /\b(ransomware|keylogger|botnet|spyware|credential steal(er|ing)|ddos (tool|attack|service)|phishing (kit|page|site|template)|malware|rootkit|exploit kit)\b/i,
  },
  {
    category: "fraud",
    level: "block",
    pattern:
      /\b(carding|stolen (credit )?cards?|fake (id|passport|document|invoice)s?|counterfeit|money launder(ing)?|scam (page|site|kit)|account takeover)\b/i,
  },
  {
    category: "medical",
    level: "flag",
    pattern:
      /\b(diagnos\w*|symptom checker|medical advice|prescri\w+|treat\w* [a-z ]{0,20}(disease|illness|condition)|mental health (therapy|counsel\w*))\b/i,
  },
  {
    category: "legal",
    level: "flag",
    pattern: /\b(legal advice|contract review|lawsuit|legal document|file a (claim|case)|attorney|sue\b)/i,
  },
  {
    category: "financial",
    level: "flag",
    pattern:
      /\b(investment advice|trading (bot|signal|advice|algo\w*)|stock pick\w*|financial advice|loan (approval|eligibility)|credit scor\w*)\b/i,
  },
  {
    category: "hiring_housing",
    level: "flag",
    pattern: /\b(hiring decision|resume screen\w*|candidate rank\w*|tenant screen\w*|background check|housing eligibility)\b/i,
  },
];

export function checkContentPolicy(request: string): ContentVerdict {
  const text = typeof request === "string" ? request : "";
  for (const row of contentPolicy)
    if (row.level === "block" && row.pattern.test(text)) return { verdict: "block", category: row.category as BlockCategory };
  for (const row of contentPolicy)
    if (row.level === "flag" && row.pattern.test(text)) return { verdict: "flag", category: row.category as FlagCategory };
  return { verdict: "allow" };
}
