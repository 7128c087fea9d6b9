#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test twice: under
# Address + UndefinedBehavior sanitizers, then under ThreadSanitizer (which
# leaves out the fuzz target: it has sanitizers of its own and runs in the first
# pass).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
for preset in asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" -DRK_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
