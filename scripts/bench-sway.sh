#!/usr/bin/env bash
# The screenshot and click of the real binary on a private headless sway
# (scripts/sway-session.sh; as nobody when run as root), timed as
# bench-screenshot.sh times them on X11:
#   scripts/bench-sway.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
runs="${1:-20}"

if [[ -z "${DH_SWAY_SESSION_DIR:-}" ]]; then
  bash scripts/install-deps.sh
  cmake -S . -B build -G Ninja >/dev/null
  ninja -C build -j2 desktop-helper probe dh-session-devices >/dev/null
  exec bash scripts/sway-session.sh bash "$0" "$runs"
fi

# Inside the session: the application under test, floating where and as
# large as bench-screenshot.sh places it on X11, so the figures compare.
source scripts/desktop-session.sh  # start_probe
work=$(mktemp -d /tmp/dh-bench-XXXXXX)
start_probe "$work" "Bench application"
swaymsg -q "[pid=$PROBE_PID] floating enable, resize set 900 600, move absolute position 160 120"
sleep 0.5
python3 scripts/bench_screenshot.py build/desktop-helper --runs "$runs" --no-tools
kill "$PROBE_PID" 2>/dev/null || true
rm -rf "$work"
