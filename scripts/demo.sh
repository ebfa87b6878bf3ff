#!/usr/bin/env bash
# The live demo: a short scripted host session against the real helper on an
# X desktop (a private Xvfb one when DISPLAY is not set), or with --sway on a
# private headless sway. Screenshots land in ./demo-output/ as PNG files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

if [[ ! -x build/desktop-helper || ! -x build/tests/desktop/probe ||
      ( "${1:-}" == "--sway" && ! -x build/tests/sway/dh-session-devices ) ]]; then
  echo "building ..."
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  targets=(desktop-helper probe)
  [[ "${1:-}" == "--sway" ]] && targets+=(dh-session-devices)
  ninja -C build -j2 "${targets[@]}" >/dev/null
fi

if [[ "${1:-}" == "--sway" ]]; then
  # The session's user (nobody, when run as root) writes the screenshots in
  # a folder of its own; they are copied here after.
  out=$(mktemp -d /tmp/dh-demo-out-XXXXXX)
  chmod 0777 "$out"
  bash scripts/sway-session.sh bash scripts/demo-sway-inside.sh "$out"
  mkdir -p demo-output
  cp "$out"/*.png demo-output/ 2>/dev/null || true
  rm -rf "$out"
  exit 0
fi

source scripts/desktop-session.sh
work=$(mktemp -d /tmp/dh-demo-XXXXXX)
probe_pid=""
cleanup() {
  [[ -n "$probe_pid" ]] && kill "$probe_pid" 2>/dev/null || true
  stop_desktop_session
  rm -rf "$work"
}
trap cleanup EXIT
start_desktop_session

# The demo application, and its desktop entry so activate_app finds it.
start_probe "$work" "Demo application"
probe_pid=$PROBE_PID

mkdir -p demo-output
/usr/bin/python3 scripts/demo_host.py build/desktop-helper demo-output
echo
echo "what the demo application received:"
sed 's/^/  /' "$work/probe.log"
