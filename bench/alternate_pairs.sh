# Sourced by the comparison scripts: runs our benchmark program and the other client's
# alternately (the order swaps every pair), each pinned to the same CPUs, writing
# <work>/ours.<i>.json and <work>/omni.<i>.json for i = 1..pairs.
#
#   alternate_pairs <ours> <omni> <pairs> <cpus> <work dir> <min time> [benchmark flags...]
#   require_programs <program>...   (stops the script when one is not built)

require_programs() {
    local program
    for program in "$@"; do
        [[ -x $program ]] || { echo "missing $program (cmake --preset default && cmake --build --preset default)" >&2; exit 2; }
    done
}

run_pinned_benchmark() {  # program output cpus min-time [benchmark flags...]
    taskset -c "$3" "$1" --benchmark_format=json --benchmark_min_time="$4" "${@:5}" > "$2"
}

alternate_pairs() {
    local ours=$1 omni=$2 pairs=$3 cpus=$4 work=$5 min_time=$6
    shift 6
    local i
    for i in $(seq "$pairs"); do
        if (( i % 2 )); then
            run_pinned_benchmark "$ours" "$work/ours.$i.json" "$cpus" "$min_time" "$@"
            run_pinned_benchmark "$omni" "$work/omni.$i.json" "$cpus" "$min_time" "$@"
        else
            run_pinned_benchmark "$omni" "$work/omni.$i.json" "$cpus" "$min_time" "$@"
            run_pinned_benchmark "$ours" "$work/ours.$i.json" "$cpus" "$min_time" "$@"
        fi
    done
    echo "$pairs pairs on CPUs $cpus; load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
