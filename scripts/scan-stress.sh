#!/usr/bin/env bash
# Runs the scanning test programs many times, several side by side, beside busy loops, and counts
# the runs that pass, fail and hang (a run that outlasts its limit is a hang: it is killed and its
# log kept). Not a timed test: it shows that no scan waits on SANE for good, which is rare enough
# (about 1 run in 500 before the scanning helper) to need this many runs.
#
#   scripts/scan-stress.sh [BUILD_DIR]        (default build/debug, built with the scan tests)
#
# Environment: RUNS (500), PARALLEL (8 side by side), BUSY (16 busy loops), RUN_LIMIT (seconds a
# run may take before it counts as hung, 600), PROGRAMS (run in turn: "test_imaging_scan
# test_imaging_e2e"), TARVANE_TEST_TIME_FACTOR (3), TARVANE_TEST_PG (the end-to-end program's
# PostgreSQL half runs when it is set), KEEP (a folder for the logs; default a new one in /tmp).
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/debug}")
runs=${RUNS:-500}
parallel=${PARALLEL:-8}
busy=${BUSY:-16}
limit=${RUN_LIMIT:-600}
read -r -a programs <<<"${PROGRAMS:-test_imaging_scan test_imaging_e2e}"
work=${KEEP:-$(mktemp -d /tmp/scan-stress.XXXXXX)}
mkdir -p "$work"

declare -A paths
for p in "${programs[@]}"; do
    paths[$p]=$(find "$build/tests" -type f -name "$p" -perm -u+x | head -n 1)
    if [[ -z ${paths[$p]} ]]; then
        echo "scan-stress: $p is not built under $build/tests" >&2
        exit 2
    fi
done
helper="$build/apps/Tarvane/TarvaneScan"
[[ -x $helper ]] || { echo "scan-stress: $helper is not built" >&2; exit 2; }

export QT_QPA_PLATFORM=offscreen
export TARVANE_SCAN_HELPER=$helper
export TARVANE_TEST_TIME_FACTOR=${TARVANE_TEST_TIME_FACTOR:-3}
# Qt Test's own watchdog would end a hung function as a crash: the run limit decides instead.
export QTEST_FUNCTION_TIMEOUT=$(((limit + 60) * 1000))

busy_pids=()
stop_busy() {
    for pid in "${busy_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
}
trap stop_busy EXIT
for ((i = 0; i < busy; i++)); do
    (while :; do :; done) &
    busy_pids+=($!)
done

run_one() {
    local i=$1 program=$2 path=$3
    local log="$work/run-$i-$program.log" started=$SECONDS rc
    TARVANE_TEST_OUTPUT="$work/output-$i" timeout -k 10 "$limit" "$path" >"$log" 2>&1
    rc=$?
    local verdict=pass
    if ((rc == 124 || rc == 137)); then
        verdict=hang
    elif ((rc != 0)); then
        verdict=fail
    fi
    echo "$verdict $((SECONDS - started)) $program $i" >"$work/result-$i"
    [[ $verdict == pass ]] && rm -f "$log"
    rm -rf "$work/output-$i"
    echo "$i $program: $verdict ($((SECONDS - started)) s)"
}
export -f run_one
export work limit

begin=$SECONDS
for ((i = 1; i <= runs; i++)); do
    program=${programs[$(((i - 1) % ${#programs[@]}))]}
    printf '%s %s %s\n' "$i" "$program" "${paths[$program]}"
done | xargs -P "$parallel" -L 1 bash -c 'run_one "$0" "$1" "$2"'
wall=$((SECONDS - begin))
stop_busy
trap - EXIT

passed=$(cat "$work"/result-* 2>/dev/null | grep -c '^pass')
failed=$(cat "$work"/result-* 2>/dev/null | grep -c '^fail')
hung=$(cat "$work"/result-* 2>/dev/null | grep -c '^hang')
for p in "${programs[@]}"; do
    n=$(cat "$work"/result-* | awk -v p="$p" '$3 == p' | wc -l)
    longest=$(cat "$work"/result-* | awk -v p="$p" '$3 == p { if ($2 > m) m = $2 } END { print m + 0 }')
    echo "$p: $n runs, longest $longest s"
done
echo "runs $runs, $parallel side by side beside $busy busy loops: $passed passed, $failed failed, $hung hung; wall $wall s"
echo "logs of the runs that did not pass: $work"
((failed == 0 && hung == 0))
