#!/usr/bin/env bash
# Installs the library of a build into a temporary prefix, checks that only the application's
# files are there, builds examples/main_road.c against it through pkg-config and through
# find_package(RavikAPI11), and runs each build against the reference server.
#   build_against_installed_library.sh <cmake> <build dir> <rk_testserver> <C compiler> <C flags> <linker flags>
set -euo pipefail
cmake_bin="$1"
build_dir="$2"
server_bin="$3"
cc="$4"
read -r -a cflags <<<"$5"
read -r -a ldflags <<<"$6"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

"$cmake_bin" --install "$build_dir" --prefix "$prefix" >/dev/null
libdir="$(cd "$prefix" && dirname "$(find . -name libRavikAPI11.so)" | sed 's|^\./||')"
for file in include/RavikAPI.h "$libdir/libRavikAPI11.so" "$libdir/libRavikAPI11.so.11" \
  "$libdir/pkgconfig/RavikAPI11.pc" "$libdir/cmake/RavikAPI11/RavikAPI11Config.cmake" \
  "$libdir/cmake/RavikAPI11/RavikAPI11ConfigVersion.cmake" "$libdir/cmake/RavikAPI11/RavikAPI11Targets.cmake"; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
if [ ! -L "$prefix/$libdir/libRavikAPI11.so" ] || [ ! -L "$prefix/$libdir/libRavikAPI11.so.11" ]; then
  echo "the soname links are not links" >&2
  exit 1
fi
while read -r file; do
  case "$file" in
    include/RavikAPI.h | "$libdir"/libRavikAPI11.so* | "$libdir"/pkgconfig/RavikAPI11.pc) ;;
    "$libdir"/cmake/RavikAPI11/RavikAPI11*.cmake) ;;
    *) echo "installed, but no part of what an application needs: $file" >&2; exit 1 ;;
  esac
done < <(cd "$prefix" && find . ! -type d | sed 's|^\./||')

# Each build must reach the whole road; run-connect-demo.sh starts and stops the server.
run_against_server() {
  local output
  output="$(bash "$source_dir/scripts/run-connect-demo.sh" "$server_bin" "$1")" || { echo "$output"; return 1; }
  echo "$output"
  grep -q "Root commit result: 0\." <<<"$output" && grep -q "Notification type 101: Product insert" <<<"$output" &&
    grep -q "Disconnected\." <<<"$output"
}

echo "== pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
read -r -a pkg_flags <<<"$(pkg-config --cflags --libs RavikAPI11)"
"$cc" "${cflags[@]}" -std=c11 "$source_dir/examples/main_road.c" "${pkg_flags[@]}" "${ldflags[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir RavikAPI11)" -o "$work/main_road_pkg_config"
run_against_server "$work/main_road_pkg_config"

echo "== find_package"
"$cmake_bin" -S "$here/application" -B "$work/application" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="${cflags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${ldflags[*]}" >/dev/null
"$cmake_bin" --build "$work/application" >/dev/null
run_against_server "$work/application/main_road"
