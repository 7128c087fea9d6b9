#!/usr/bin/env bash
# Compares our library with omniORB's own client scanning 100,000 orders of five
# fields with a cursor in block mode (blocks of 100 and of 1000 records), both
# against one reference server. Runs cursor_scan_bench and cursor_scan_omni_bench
# alternately (the order swaps every pair), every process pinned to the same CPUs,
# and prints per block size the ratio ours / omniORB of the wall time per scan of
# every pair: min, median, max (below 1.00: ours is faster).
#
# Usage: bench/corba/compare_cursor_scan.sh [pairs (7)] [cpus (2,3)] [build dir (build/default)]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../alternate_pairs.sh"

pairs=${1:-7}
cpus=${2:-2,3}
build=${3:-build/default}
ours=$build/bench/corba/cursor_scan_bench
omni=$build/bench/corba/cursor_scan_omni_bench
server=$build/testserver/rk_testserver
require_programs "$ours" "$omni" "$server"

work=$(mktemp -d)
name=RavikBench
coproc SERVER { exec taskset -c "$cpus" "$server" --name "$name" --port 0; }
server_pid=$SERVER_PID
server_in=${SERVER[1]}
server_out=${SERVER[0]}
cleanup() {
    if kill -0 "$server_pid" 2>/dev/null; then
        echo quit >&"$server_in" || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

port=
while read -r -t 60 line <&"$server_out"; do
    case "$line" in PORT\ *) port=${line#PORT }; break ;; esac
done
[[ -n $port ]] || { echo "the reference server did not start" >&2; exit 1; }
# The demo database holds 2 orders; 99,998 more make 100,000.
echo "seed Demo 99998" >&"$server_in"
read -r -t 120 reply <&"$server_out"
[[ $reply == OK* ]] || { echo "seeding failed: $reply" >&2; exit 1; }
export CURSOR_BENCH_SERVER=127.0.0.1:$port CURSOR_BENCH_NAME=$name

alternate_pairs "$ours" "$omni" "$pairs" "$cpus" "$work" "${CURSOR_BENCH_MIN_TIME:-1}"
python3 - "$work" "$pairs" <<'PY'
import json, statistics, sys
work, pairs = sys.argv[1], int(sys.argv[2])

def runs(path):
    with open(path) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"]}

ours = [runs(f"{work}/ours.{i}.json") for i in range(1, pairs + 1)]
omni = [runs(f"{work}/omni.{i}.json") for i in range(1, pairs + 1)]
print(f"{'benchmark':<22} {'records':>8} {'min':>6} {'median':>6} {'max':>6}   {'ours ms':>8} {'omniORB ms':>10}")
for name in omni[0]:
    ratios = [o[name]["real_time"] / m[name]["real_time"] for o, m in zip(ours, omni)]
    records = {int(r[name].get("records", 0)) for r in ours + omni}
    print(f"{name:<22} {'/'.join(map(str, sorted(records))):>8} {min(ratios):6.2f} {statistics.median(ratios):6.2f} "
          f"{max(ratios):6.2f}   {statistics.median(o[name]['real_time'] for o in ours):8.1f} "
          f"{statistics.median(m[name]['real_time'] for m in omni):10.1f}")
PY
