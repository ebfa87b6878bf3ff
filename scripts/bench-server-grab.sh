#!/usr/bin/env bash
# What holding the X server costs per click, wheel click and capture: the
# time of each step, and how long another client waits for the server
# meanwhile (at most and on average), on a private Xvfb.
#   scripts/bench-server-grab.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

source scripts/desktop-session.sh
build_bench_session dh_bench

build/bench/dh_bench --benchmark_filter='BM_(Grabbed|Bystander)' --benchmark_min_time=0.5
