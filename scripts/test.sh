#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test twice: under
# Address + UndefinedBehavior sanitizers, then under ThreadSanitizer (which
# leaves out the fuzz target: it has sanitizers of its own and runs in the first
# pass). Then builds the fuzz targets with the Makefile generator from a fresh
# tree, each on its own and the last defined first: a fuzz target that shares
# objects with targets of other test folders must have the rules that make them.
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

echo "== fuzz targets, Unix Makefiles, fresh tree"
makefiles=build/makefiles
rm -rf "$makefiles"
cmake -S . -B "$makefiles" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRK_WERROR=ON \
  -DRK_BUILD_BENCH=OFF >/dev/null
mapfile -t fuzz_targets < <(ctest --test-dir "$makefiles" -N | sed -n 's/^ *Test *#[0-9]*: \(.*\)_short$/\1/p' | tac)
if ((${#fuzz_targets[@]})); then
  # The top Makefile builds the given targets one after the other, in this order.
  cmake --build "$makefiles" -j "$jobs" --target "${fuzz_targets[@]}"
fi
