// The prompt library: every text the coding agent receives, and the readers of what it writes back.

export * from "./capabilities";
export * from "./changePrompt";
export * from "./fixReviewPrompts";
export * from "./format";
export * from "./paymentsSection";
export * from "./productFiles";
export * from "./productFolder";
export * from "./productKindBlocks";
export * from "./qualityBlocks";
export * from "./referenceBlocks";
export * from "./scaffoldPrompt";
export * from "./securityBlocks";
export * from "./specBlock";
export * from "./specPrompt";
export * from "./webReference";
