#!/usr/bin/env bash
# Soak run of the real binary on a private Xvfb desktop with the probe
# application, so that screenshots do real work and the lines behind them
# collide with "busy". See bench/soak.py for the mix and what is checked.
#   bash bench/soak.sh [lines] [runs]      (default 1000000 lines in 10 runs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
lines=${1:-1000000}
runs=${2:-10}

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build desktop-helper probe >/dev/null

source scripts/desktop-session.sh
work=$(mktemp -d /tmp/dh-soak-XXXXXX)
cleanup() {
  [[ -n "${PROBE_PID:-}" ]] && kill "$PROBE_PID" 2>/dev/null
  stop_desktop_session
  rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
start_desktop_session
start_probe "$work" "Soak probe"
python3 bench/soak.py build/desktop-helper --lines "$lines" --runs "$runs" \
  --app dev.desktophelper.Probe
