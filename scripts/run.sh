#!/usr/bin/env bash
# Sets up the machine, builds the release programs and starts them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
echo "Built build/release/apps/TarvaneServer/TarvaneServer and build/release/apps/Tarvane/Tarvane"
