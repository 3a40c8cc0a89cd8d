// Whether a passing test run means anything: a product with no test script, no test file or no
// test case passes `npm test` trivially, and its pass is marked "hollow". The ship gate that
// publishing consults lives here too, beside the verdicts it reads.

import { readTextFile } from "../shell/services";
import { batchedTextReads, walkProjectTree } from "./projectTree";
import type { RegressionSignal, ReviewSeverity, ReviewVerdict, TestStatus } from "../projects/projectsStore";

export interface TestCensus {
  hasTestScript: boolean;
  testFileCount: number;
  testCaseCount: number;
}

export type ShipGateReason = "security" | "test";

export const testFileReadCap = 500;

const scriptExtension = /\.[cm]?[jt]sx?$/;
const testFolder = /(^|\/)(?:__tests__|tests|test|e2e|cypress)\//;
const testFileName = /\.(test|spec)\.[cm]?[jt]sx?$/;

export function isTestFile(relativePath: string): boolean {
  return scriptExtension.test(relativePath) && (testFolder.test(relativePath) || testFileName.test(relativePath));
}

// Comments go first, so that a test call written in a comment is not counted. Two slashes right
// after a colon are kept, so that an address on a line does not hide what follows it.
export function countTestCases(text: string): number {
  const code = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:])\/\/[^\n]*/g, "$1");
  return code.match(/\b(?:it|test)(?:\.\w+)?\s*\(/g)?.length ?? 0;
}

function hasRealTestScript(packageJson: string): boolean {
  let parsed: unknown;
  try {
    parsed = JSON.parse(packageJson);
  } catch {
    return false;
  }
  const scripts = (parsed as { scripts?: unknown } | null)?.scripts;
  if (!scripts || typeof scripts !== "object") return false;
  const test = (scripts as Record<string, unknown>).test;
  return typeof test === "string" && test.trim() !== "" && !/no test specified/i.test(test);
}

export async function testCensus(folder: string): Promise<TestCensus> {
  const root = folder.replace(/\/+$/, "");
  let hasTestScript = false;
  try {
    hasTestScript = hasRealTestScript(await readTextFile(`${root}/package.json`));
  } catch {
    // No readable package.json: no test script.
  }
  let testFileCount = 0;
  let testCaseCount = 0;
  const reads = batchedTextReads((text) => (text === null ? 1 : countTestCases(text)));
  await walkProjectTree(root, async (relative, absolute) => {
    if (!isTestFile(relative)) return;
    testFileCount += 1;
    if (testFileCount > testFileReadCap) {
      testCaseCount += 1;
      return;
    }
    await reads.add(absolute);
  });
  for (const cases of await reads.results()) testCaseCount += cases;
  return { hasTestScript, testFileCount, testCaseCount };
}

export function isHollowCensus(census: TestCensus): boolean {
  return !census.hasTestScript || census.testFileCount === 0 || census.testCaseCount === 0;
}

export function testsPassReally(testStatus: TestStatus | null | undefined, signal: RegressionSignal | null | undefined): boolean {
  return testStatus === "pass" && signal !== "hollow";
}

export interface ShipGateInput {
  reviewVerdict?: ReviewVerdict | null;
  reviewSeverity?: ReviewSeverity | null;
  testStatus?: TestStatus | null;
  hasBackend?: boolean;
}

// A critical review (the secret scan raises those) stops publishing first; failing tests stop it
// only where real users' data is at stake.
export function shipGateReason(input: ShipGateInput): ShipGateReason | null {
  if (input.reviewVerdict === "issues" && input.reviewSeverity === "critical") return "security";
  if (input.testStatus === "fail" && input.hasBackend) return "test";
  return null;
}
