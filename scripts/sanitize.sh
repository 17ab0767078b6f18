#!/usr/bin/env bash
# Builds the "asan" preset (AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer) and
# runs the tests under it, on SQLite and on a throw-away PostgreSQL server. Any report fails
# the test that caused it. Not part of CI: the instrumented suite takes several times as long.
#
# Usage: scripts/sanitize.sh [ctest -R regex] [build targets...]
#   scripts/sanitize.sh                          # everything
#   scripts/sanitize.sh 'ui_forms|admin' test_ui_forms test_admin_metadata
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-}"
shift || true
targets=("$@")

cmake --preset asan >/dev/null
if [ "${#targets[@]}" -gt 0 ]; then
  cmake --build --preset asan -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
else
  cmake --build --preset asan -j "${JOBS:-$(nproc)}"
fi

pgdir=$(mktemp -d /tmp/tarvane-pg.XXXXXX)
trap 'bash scripts/pg-test-server.sh stop "$pgdir"; rm -rf "$pgdir"' EXIT
TARVANE_TEST_PG=$(bash scripts/pg-test-server.sh start "$pgdir")
export TARVANE_TEST_PG

# Every finding ends the program with an error; leaks are reported at exit. The suppressions
# name leaks of system libraries (fontconfig, the GL and X stacks Qt loads), not ours.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
# Instrumented code runs several times slower: the asan preset multiplies every test time limit
# by 6 (a test function gets 30 minutes, not 5).

args=(--preset asan -j "${CTEST_JOBS:-2}")
[ -n "$filter" ] && args+=(-R "$filter")
ctest "${args[@]}"
