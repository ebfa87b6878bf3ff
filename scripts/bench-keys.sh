#!/usr/bin/env bash
# The backend's key posting on a private Xvfb: time per key, each checked
# and pressed with the server held.
#   scripts/bench-keys.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

source scripts/desktop-session.sh
build_bench_session dh_bench

build/bench/dh_bench --benchmark_filter='BM_PostKeys' --benchmark_min_time=0.5
