#!/usr/bin/env bash
# Compares our ORB client with omniORB's own client against one omniORB echo server.
# Runs orb_bench and orb_omni_bench alternately (the order swaps every pair), every process pinned
# to the same CPUs, and prints for each benchmark the ratio ours / omniORB of the wall time per
# call of every pair: min, median, max (below 1.00: ours is faster). The null call is also set
# against the raw TCP ping-pong of the same bytes from the same orb_bench run.
#
# Usage: bench/orb/compare_with_omniorb.sh [pairs (9)] [cpus (2,3)] [build dir (build/default)]
# ORB_BENCH_FILTER (a benchmark name pattern) and ORB_BENCH_MIN_TIME (seconds) narrow a run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../alternate_pairs.sh"

pairs=${1:-9}
cpus=${2:-2,3}
build=${3:-build/default}
ours=$build/bench/orb/orb_bench
omni=$build/bench/orb/orb_omni_bench
server=$build/tests/orb/orb_omni_echo_server
require_programs "$ours" "$omni" "$server"

work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
taskset -c "$cpus" "$server" "$port" > "$work/server.out" &
server_pid=$!
for _ in $(seq 200); do
    grep -q READY "$work/server.out" 2>/dev/null && break
    sleep 0.05
done
grep -q READY "$work/server.out" || { echo "echo server did not start" >&2; exit 1; }
export ORB_BENCH_SERVER=127.0.0.1:$port

alternate_pairs "$ours" "$omni" "$pairs" "$cpus" "$work" "${ORB_BENCH_MIN_TIME:-0.5}" \
    --benchmark_filter="${ORB_BENCH_FILTER:-.}"
python3 - "$work" "$pairs" <<'PY'
import json, statistics, sys
work, pairs = sys.argv[1], int(sys.argv[2])

def times(path):
    with open(path) as f:
        return {b["name"]: b["real_time"] for b in json.load(f)["benchmarks"]}

ours = [times(f"{work}/ours.{i}.json") for i in range(1, pairs + 1)]
omni = [times(f"{work}/omni.{i}.json") for i in range(1, pairs + 1)]
rows = [(name, "omniORB", [o[name] / m[name] for o, m in zip(ours, omni)], [o[name] for o in ours],
         [m[name] for m in omni]) for name in omni[0]]
if "BM_NullCall" in ours[0] and "BM_RawTcpNullCall" in ours[0]:
    rows.append(("BM_NullCall", "raw TCP", [o["BM_NullCall"] / o["BM_RawTcpNullCall"] for o in ours],
                 [o["BM_NullCall"] for o in ours], [o["BM_RawTcpNullCall"] for o in ours]))
print(f"{'benchmark':<20} {'ratio':<15} {'min':>6} {'median':>6} {'max':>6}   {'ours µs':>8} {'other µs':>8}")
for name, other, ratios, mine, theirs in rows:
    print(f"{name:<20} {'ours / ' + other:<15} {min(ratios):6.2f} {statistics.median(ratios):6.2f} "
          f"{max(ratios):6.2f}   {statistics.median(mine) / 1000:8.1f} {statistics.median(theirs) / 1000:8.1f}")
PY
