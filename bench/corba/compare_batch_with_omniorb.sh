#!/usr/bin/env bash
# Saving a batch of 10,000 new records of five fields: our client (through the
# exports) against omniORB's own client making the same requests, both to one
# reference server. The server accepts every AddNewObjects without storing it and
# keeps no request log, so that each iteration costs the server the same; what
# differs is the client: building the records, coding them and the round trip.
# Runs corba_batch_save_bench and corba_omni_batch_save_bench alternately (the order
# swaps every pair), every process pinned to the same CPUs, and prints the ratio
# ours / omniORB of the wall time per batch of every pair: min, median, max (below
# 1.00: ours is faster).
#
# Usage: bench/corba/compare_batch_with_omniorb.sh [pairs (9)] [cpus (2,3)] [build dir (build/default)]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../alternate_pairs.sh"

pairs=${1:-9}
cpus=${2:-2,3}
build=${3:-build/default}
ours=$build/bench/corba/corba_batch_save_bench
omni=$build/bench/corba/corba_omni_batch_save_bench
server=$build/testserver/rk_testserver
require_programs "$ours" "$omni" "$server"

work=$(mktemp -d)
server_pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/control"
taskset -c "$cpus" "$server" --port 0 < "$work/control" > "$work/server.out" &
server_pid=$!
exec 3> "$work/control"
for _ in $(seq 200); do
    grep -q '^PORT ' "$work/server.out" 2>/dev/null && break
    sleep 0.05
done
port=$(sed -n 's/^PORT //p' "$work/server.out")
[[ -n $port ]] || { echo "reference server did not start" >&2; exit 1; }
echo "log off" >&3
echo "result AddNewObjects 0 always" >&3
export RK_BENCH_SERVER=127.0.0.1:$port

alternate_pairs "$ours" "$omni" "$pairs" "$cpus" "$work" "${BATCH_BENCH_MIN_TIME:-1}"
python3 - "$work" "$pairs" <<'PY'
import json, statistics, sys
work, pairs = sys.argv[1], int(sys.argv[2])

def times(path):
    with open(path) as f:
        benchmarks = json.load(f)["benchmarks"]
    for b in benchmarks:
        if b.get("error_occurred"):
            sys.exit(f"{path}: {b['name']}: {b.get('error_message')}")
    return {b["name"]: b["real_time"] for b in benchmarks}

ours = [times(f"{work}/ours.{i}.json") for i in range(1, pairs + 1)]
omni = [times(f"{work}/omni.{i}.json") for i in range(1, pairs + 1)]
print(f"{'benchmark':<30} {'min':>6} {'median':>6} {'max':>6}   {'ours ms':>8} {'omniORB ms':>10}")
for name in omni[0]:
    ratios = [o[name] / m[name] for o, m in zip(ours, omni)]
    print(f"{name:<30} {min(ratios):6.2f} {statistics.median(ratios):6.2f} {max(ratios):6.2f}   "
          f"{statistics.median(o[name] for o in ours):8.1f} {statistics.median(m[name] for m in omni):10.1f}")
PY
