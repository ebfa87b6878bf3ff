#!/usr/bin/env bash
# The live demo: a short scripted host session against the real helper on an
# X desktop (a private Xvfb one when DISPLAY is not set). Screenshots land in
# ./demo-output/ as PNG files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

if [[ ! -x build/desktop-helper || ! -x build/tests/desktop/probe ]]; then
  echo "building ..."
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C build -j2 desktop-helper probe >/dev/null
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
