#!/usr/bin/env bash
# The demo's part inside the sway session (scripts/sway-session.sh runs it):
# the demo application, the host, and what the application received.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
source "$root/scripts/desktop-session.sh"  # start_probe
work=$(mktemp -d /tmp/dh-demo-XXXXXX)
start_probe "$work" "Demo application"
# sway settles a new window's place shortly after it maps.
sleep 0.5
/usr/bin/python3 "$root/scripts/demo_host.py" "$root/build/desktop-helper" "$out"
echo
echo "what the demo application received:"
sed 's/^/  /' "$work/probe.log"
kill "$PROBE_PID" 2>/dev/null || true
rm -rf "$work"
