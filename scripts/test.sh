#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test, on SQLite and on a
# throw-away PostgreSQL server. Exits non-zero when any test fails.
#
# TARVANE_TEST_TIME_FACTOR (a whole number, default 3) multiplies every time limit of the tests,
# so that a busy machine stretches them instead of failing the suite; 1 holds a quiet machine
# to the limits as written.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset debug -DTARVANE_TEST_TIME_FACTOR="${TARVANE_TEST_TIME_FACTOR:-3}" >/dev/null
cmake --build --preset debug -j "$(nproc)"

pgdir=$(mktemp -d /tmp/tarvane-pg.XXXXXX)
trap 'bash scripts/pg-test-server.sh stop "$pgdir"; rm -rf "$pgdir"' EXIT
TARVANE_TEST_PG=$(bash scripts/pg-test-server.sh start "$pgdir")
export TARVANE_TEST_PG
echo "PostgreSQL for the tests at $TARVANE_TEST_PG"

ctest --preset debug -j "$(nproc)"
