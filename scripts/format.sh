#!/usr/bin/env bash
# Formats the tracked C/C++ sources with clang-format (the .clang-format of each
# folder; docs/CONVENTIONS.md). The generated tables are left as their
# generators write them.
#
#   scripts/format.sh            reformat every file and record the format base
#                                (.ci/format-base); commit the result on its own
#   scripts/format.sh --changed  reformat the files changed since the format base
#   scripts/format.sh --check    fail when a file changed since the format base is
#                                not formatted (what .ci/run does)
#
# The format base is the last commit that changed .ci/format-base. "Changed"
# means: differs between that commit and the working tree. Without a base in the
# full history (a shallow clone) every file counts as changed; before the first
# whole-tree reformat there is no base and nothing is checked.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-all}"
base_file=.ci/format-base
major=14

formatter=""
for candidate in "clang-format-$major" clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q "version $major\."; then
    formatter="$candidate"
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "format: clang-format $major is needed (bash scripts/install-deps.sh installs it)" >&2
  exit 1
fi

# The C/C++ sources git tracks, less the generated tables.
sources() {
  git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hh' '*.hpp' |
    grep -zv -e '^core/src/TCORESjisTable\.cpp$' -e '^core/src/TCOREBaseCharTable\.cpp$' || true
}

# Of the sources, those changed since the format base (all of them without one in
# the history); nothing before the first whole-tree reformat.
changed_sources() {
  [ -f "$base_file" ] || return 0
  local base=""
  if [ "$(git rev-parse --is-shallow-repository)" != true ]; then
    base=$(git log -1 --format=%H -- "$base_file" 2>/dev/null || true)
  fi
  if [ -z "$base" ]; then
    sources
    return 0
  fi
  local -A wanted=()
  while IFS= read -r -d '' f; do wanted["$f"]=1; done < <(sources)
  while IFS= read -r -d '' f; do
    if [ -n "${wanted[$f]:-}" ]; then printf '%s\0' "$f"; fi
  done < <(git diff -z --name-only --diff-filter=ACMR "$base" --)
}

case "$mode" in
  all)
    sources | xargs -0 -r -n 16 -P "$(nproc)" "$formatter" -i
    printf '%s\n' \
      "# The last whole-tree run of scripts/format.sh (with clang-format $major) was committed" \
      "# together with this file: the format check covers the files changed since then." > "$base_file"
    echo "format: every source formatted; commit the result, with $base_file, on its own"
    ;;
  --changed)
    changed_sources | xargs -0 -r -n 16 -P "$(nproc)" "$formatter" -i
    ;;
  --check)
    list=$(changed_sources | tr '\0' '\n')
    if [ -z "$list" ]; then
      echo "format: no source changed since the format base"
      exit 0
    fi
    count=$(printf '%s\n' "$list" | wc -l)
    if ! printf '%s\n' "$list" | tr '\n' '\0' | xargs -0 -r -n 16 -P "$(nproc)" "$formatter" --dry-run --Werror; then
      echo "format: the files above are not formatted; run bash scripts/format.sh --changed" >&2
      exit 1
    fi
    echo "format: $count changed sources are formatted"
    ;;
  *)
    echo "usage: scripts/format.sh [--changed | --check]" >&2
    exit 2
    ;;
esac
