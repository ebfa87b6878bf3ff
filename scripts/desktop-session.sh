#!/usr/bin/env bash
# Sourced, not run: start_desktop_session starts a private X session (Xvfb,
# a session bus with the accessibility bus, openbox) when no DISPLAY is set,
# and exports DISPLAY and DBUS_SESSION_BUS_ADDRESS for what runs next.
# stop_desktop_session ends exactly what it started.

DH_SESSION_PIDS=()

dh_free_display() {
  local n
  for n in $(seq 99 199); do
    if [[ ! -e /tmp/.X${n}-lock && ! -e /tmp/.X11-unix/X${n} ]]; then
      echo ":${n}"
      return 0
    fi
  done
  return 1
}

start_desktop_session() {
  if [[ -n "${DISPLAY:-}" ]]; then
    echo "using the display ${DISPLAY}"
    return 0
  fi
  command -v Xvfb >/dev/null || { echo "Xvfb is not installed (apt-get install xvfb)" >&2; return 1; }
  local display
  display=$(dh_free_display) || { echo "no free display number" >&2; return 1; }
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  DH_SESSION_PIDS+=($!)
  export DISPLAY="$display"
  local i
  for i in $(seq 1 100); do
    [[ -e /tmp/.X11-unix/X${display#:} ]] && break
    sleep 0.1
  done
  if command -v dbus-daemon >/dev/null && [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
    local info
    info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$info")
    DH_SESSION_PIDS+=("$(sed -n 2p <<<"$info")")
    # GTK applications expose their widgets on this bus; the helper reads
    # the focused field's role there.
    if [[ -x /usr/libexec/at-spi-bus-launcher ]]; then
      /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
      DH_SESSION_PIDS+=($!)
      sleep 0.3
      # Accessibility switched on, as its user would: the helper reports
      # the permission only then.
      dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
        variant:boolean:true >/dev/null 2>&1 || true
    fi
  fi
  openbox --sm-disable >/dev/null 2>&1 &
  DH_SESSION_PIDS+=($!)
  sleep 0.5
  echo "started a private X session on ${DISPLAY}"
}

stop_desktop_session() {
  local pid
  for ((i = ${#DH_SESSION_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${DH_SESSION_PIDS[$i]}
    # The accessibility launcher's own bus daemon is its child.
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  DH_SESSION_PIDS=()
}

# start_bench_session: a private session for a benchmark, whatever DISPLAY
# says, with a scratch folder in `work`; what the benchmark adds to
# `started` is killed, and the session and folder removed, at exit.
start_bench_session() {
  work=$(mktemp -d /tmp/dh-bench-XXXXXX)
  started=()
  trap dh_end_bench_session EXIT
  unset DISPLAY
  start_desktop_session >/dev/null
}

# build_bench_session TARGET...: installs what the build needs, builds the
# targets into build/ and starts the benchmark's session (start_bench_session).
build_bench_session() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
  ninja -C "$root/build" -j2 "$@" >/dev/null
  start_bench_session
}

dh_end_bench_session() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_desktop_session
  rm -rf "$work"
}

# start_probe WORKDIR TITLE [PROBE ARGUMENTS...]: installs the probe's desktop entry in a private
# XDG data home (so activate_app can launch it) and starts the probe, logging
# to WORKDIR/probe.log. Sets PROBE_PID; returns once the probe is ready.
start_probe() {
  local work="$1" title="$2" root
  shift 2
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  export XDG_DATA_HOME="$work/data"
  mkdir -p "$XDG_DATA_HOME/applications"
  cat >"$XDG_DATA_HOME/applications/dev.desktophelper.Probe.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Desktop Helper Probe
Exec=$root/build/tests/desktop/probe --log $work/probe.log --id dev.desktophelper.Probe
ENTRY
  "$root/build/tests/desktop/probe" --log "$work/probe.log" --id dev.desktophelper.Probe \
    --title "$title" --x 160 --y 120 --width 900 --height 600 "$@" >/dev/null 2>&1 &
  PROBE_PID=$!
  for _ in $(seq 1 100); do
    grep -q '"ready"' "$work/probe.log" 2>/dev/null && return 0
    sleep 0.1
  done
}
