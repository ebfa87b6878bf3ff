#!/usr/bin/env bash
# "type_text" of 100 characters into the probe's text entry through the real
# binary on a private Xvfb desktop (openbox, the accessibility bus on): the
# answer time less the settle pause.
#   scripts/bench-typing.sh [runs]
# DH_BENCH_BINARY=path times another build of the helper (an older commit,
# say) on the same desktop.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

runs="${1:-20}"
source scripts/desktop-session.sh
build_bench_session desktop-helper probe

start_probe "$work" "Typing bench"
started+=("$PROBE_PID")
python3 scripts/bench_typing.py "${DH_BENCH_BINARY:-build/desktop-helper}" --runs "$runs"
