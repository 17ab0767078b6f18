#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test, on SQLite and on a
# throw-away PostgreSQL server. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)"

pgdir=$(mktemp -d /tmp/tarvane-pg.XXXXXX)
trap 'bash scripts/pg-test-server.sh stop "$pgdir"; rm -rf "$pgdir"' EXIT
TARVANE_TEST_PG=$(bash scripts/pg-test-server.sh start "$pgdir")
export TARVANE_TEST_PG
echo "PostgreSQL for the tests at $TARVANE_TEST_PG"

ctest --preset debug -j "$(nproc)"
