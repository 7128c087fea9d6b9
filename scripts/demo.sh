#!/usr/bin/env bash
# Installs what is needed, builds what the demo runs (the library, the reference server and the
# C example; scripts/test.sh builds the rest) and runs the demo: the C example
# examples/main_road.c walks the main road against the reference server, started on a free
# loopback port and stopped again afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target RavikAPI11 rk_testserver main_road
bash scripts/run-connect-demo.sh ./build/default/testserver/rk_testserver ./build/default/examples/main_road
