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
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$XDG_DATA_HOME/applications/dev.desktophelper.Probe.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Desktop Helper Probe
Exec=$root/build/tests/desktop/probe --log $work/probe.log --id dev.desktophelper.Probe
ENTRY
build/tests/desktop/probe --log "$work/probe.log" --id dev.desktophelper.Probe \
  --title "Demo application" --x 160 --y 120 --width 900 --height 600 >/dev/null 2>&1 &
probe_pid=$!
for i in $(seq 1 100); do
  grep -q '"ready"' "$work/probe.log" 2>/dev/null && break
  sleep 0.1
done

mkdir -p demo-output
/usr/bin/python3 scripts/demo_host.py build/desktop-helper demo-output
echo
echo "what the demo application received:"
sed 's/^/  /' "$work/probe.log"
