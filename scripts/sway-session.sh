#!/usr/bin/env bash
# Run, not sourced: sway-session.sh COMMAND... runs COMMAND inside a private
# headless sway session (sway with Xwayland, the accessibility bus, a
# stand-in pointer) and ends the session after it. sway refuses to run as
# root: as root the session, and COMMAND, run as nobody (uid 65534) with a
# 0700 runtime directory of its own and a fresh environment inside
# dbus-run-session. Needs the build's dh-session-devices.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [[ -z "${DH_SWAY_SESSION_DIR:-}" ]]; then
  dir=$(mktemp -d /tmp/dh-sway-XXXXXX)
  mkdir -m 0700 "$dir/run"
  chmod 0755 "$dir"
  as=()
  if [[ "$(id -u)" -eq 0 ]]; then
    chown 65534:65534 "$dir" "$dir/run"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  status=0
  "${as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$dir" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$dir/run" DH_SWAY_SESSION_DIR="$dir" \
    dbus-run-session -- bash "$0" "$@" || status=$?
  rm -rf "$dir"
  exit "$status"
fi

# Inside: start the session, run the command, end the session.
dir="$DH_SWAY_SESSION_DIR"
cat >"$dir/sway.conf" <<CONF
output * mode 1920x1080 position 0 0
seat * hide_cursor 100
xwayland force
CONF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$dir/sway.conf" >"$dir/sway.log" 2>&1 &
sway_pid=$!
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [[ -S "$XDG_RUNTIME_DIR/sway-ipc.$(id -u).$sway_pid.sock" && -S "$XDG_RUNTIME_DIR/wayland-1" ]] && break
  sleep 0.1
done
export SWAYSOCK="$XDG_RUNTIME_DIR/sway-ipc.$(id -u).$sway_pid.sock" WAYLAND_DISPLAY=wayland-1
# A pointer for the session's whole life: sway 1.7 does not survive the last
# one going away while Xwayland runs. It draws nothing, and is trusted.
"$root/build/tests/sway/dh-session-devices" >/dev/null 2>&1 &
export DESKTOP_HELPER_TRUSTED_CLIENTS=dh-session-devices
for _ in $(seq 1 100); do
  swaymsg -q "exec echo \$DISPLAY > $dir/display"
  sleep 0.1
  [[ -s "$dir/display" ]] && break
done
export DISPLAY="$(cat "$dir/display")"
if [[ -x /usr/libexec/at-spi-bus-launcher ]]; then
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  sleep 0.3
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null 2>&1 || true
fi
"$@"
