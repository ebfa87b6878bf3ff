#!/usr/bin/env bash
# The screenshot hot path of the real binary on a private Xvfb desktop, side
# by side with scrot, maim, ImageMagick import and xdotool, in one run.
#   scripts/bench-screenshot.sh [runs] [--encoders] [--no-tools] [--photo]
# --no-tools times the helper alone (and its memory), without the stock tools.
# The application under test fills most of the screen (1600x950) with text,
# or with --photo with a photograph's worth of detail, and counts up every
# 20 ms, so that every screenshot of it is a new picture; a second, still
# one gives the figure for a screen that did not change.
# --encoders also runs the PNG encoder benchmark on the frames captured here
# (saved in build/bench-frames/). DH_BENCH_BINARY=path times another build of
# the helper (an older commit, say) against the same tools.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

runs=20
encoders=0
tool_flag=()
probe_flags=()
for arg in "$@"; do
  case "$arg" in
    --encoders) encoders=1 ;;
    --no-tools) tool_flag=(--no-tools) ;;
    --photo) probe_flags+=(--photo 1) ;;
    *) runs="$arg" ;;
  esac
done

bash scripts/install-deps.sh
# The stock tools are only needed for this comparison, not for building.
tools=(scrot maim imagemagick xdotool)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 && ${#tool_flag[@]} -eq 0 ]]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B build -G Ninja >/dev/null
ninja -C build -j2 desktop-helper probe dh_bench >/dev/null

source scripts/desktop-session.sh
start_bench_session

# The application under test, plus a terminal full of text beside it, so the
# screen holds what a real one does rather than flat colour.
start_probe "$work" "Bench application" --x 40 --y 40 --width 1600 --height 950 --tick 20 \
  "${probe_flags[@]}"
started+=("$PROBE_PID")
build/tests/desktop/probe --log "$work/still.log" --id dev.desktophelper.Still --title "Still" \
  --x 300 --y 200 --width 900 --height 600 >/dev/null 2>&1 &
started+=($!)
if command -v xterm >/dev/null; then
  xterm -geometry 120x50+900+60 -e bash -c 'ls -l /usr/include /usr/bin | head -300; sleep 3600' \
    >/dev/null 2>&1 &
  started+=($!)
fi
sleep 0.5

# Kept after the run for the encoder benchmark:
#   DH_BENCH_FRAMES=build/bench-frames/frame-helper.png build/bench/dh_bench
frames="$root/build/bench-frames"
mkdir -p "$frames"
python3 scripts/bench_screenshot.py "${DH_BENCH_BINARY:-build/desktop-helper}" --runs "$runs" --frames "$frames" \
  --still-app dev.desktophelper.Still "${tool_flag[@]}"

if [[ $encoders -eq 1 ]]; then
  echo
  DH_BENCH_FRAMES="$frames/frame-helper.png:$frames/frame-screen.png" \
    build/bench/dh_bench --benchmark_filter='frame-' --benchmark_min_time=0.3
fi
