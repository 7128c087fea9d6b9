#!/usr/bin/env bash
# Installs what is needed, builds the library and runs the demo: the C example
# examples/main_road.c walks the main road against the reference server, started
# on a free loopback port and stopped again afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
./build/default/examples/core_demo
bash scripts/run-connect-demo.sh ./build/default/testserver/rk_testserver ./build/default/examples/main_road
