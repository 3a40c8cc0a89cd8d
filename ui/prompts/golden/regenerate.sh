#!/usr/bin/env bash
# Rewrites the checked-in scaffold prompts (scaffold.en.txt, scaffold.tr.txt) from the builders,
# after an intended change to a prompt text. Review the diff before committing it.
set -euo pipefail
cd "$(dirname "$0")/../.."
NIRAB_WRITE_GOLDEN=1 npx vitest run prompts/golden.test.ts
