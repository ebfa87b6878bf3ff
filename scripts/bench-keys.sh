#!/usr/bin/env bash
# The backend's key posting on a private Xvfb: time per key, each checked
# and pressed with the server held.
#   scripts/bench-keys.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build -j2 dh_bench >/dev/null

source scripts/desktop-session.sh
start_bench_session

build/bench/dh_bench --benchmark_filter='BM_PostKeys' --benchmark_min_time=0.5
