#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer, in build-asan/), replays the committed crash inputs under
# fuzz/regressions/, then fuzzes each target for a while, starting from its
# committed seeds in fuzz/corpus/ and the tokens in fuzz/<name>.dict, if
# any. A crash, a leak, a sanitizer report, a time-out or a broken property
# fails the run; the input that did it is left in build-asan/fuzz/artifacts/.
#
# Usage: scripts/fuzz.sh [seconds per target] [target...]
#   seconds: 50 by default (CI); run with 14400 for a four-hour session.
#   targets: all of them by default, two at a time.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-50}
shift || true
# Every target is one file, fuzz/<target>.cc: the files are the list.
all=()
for file in fuzz/*_fuzz.cc; do
  name=${file#fuzz/}
  all+=("${name%.cc}")
done
targets=("${@:-${all[@]}}")

bash scripts/sanitized-build.sh asan "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
out=build-asan/fuzz
mkdir -p "$out/artifacts"

# The longest input worth mutating, per target.
max_len() {
  case "$1" in
    receive_fuzz) echo 4096 ;;
    png_fuzz) echo 20000 ;;
    *) echo 8192 ;;
  esac
}

fuzz_one() {
  local target=$1 work="$out/work/$1" log="$out/$1.log"
  local seeds=fuzz/corpus/${target%_fuzz} regressions=fuzz/regressions/${target%_fuzz}
  local dict=fuzz/${target%_fuzz}.dict options=()
  [ -f "$dict" ] && options+=(-dict="$dict")
  mkdir -p "$work"
  if compgen -G "$regressions/*" >/dev/null; then
    "$out/$target" -runs=1 "$regressions"/* >"$log.replay" 2>&1 ||
      { cat "$log.replay"; echo "FAIL: $target on a committed regression input"; return 1; }
  fi
  # New inputs go to the work directory; the committed seeds stay as they are.
  if "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len "$target")" -print_final_stats=1 "${options[@]}" \
      -artifact_prefix="$out/artifacts/$target-" "$work" "$seeds" >"$log" 2>&1; then
    echo "ok: $target, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs," \
         "$(grep -m1 -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$')/s"
  else
    tail -n 60 "$log"
    echo "FAIL: $target (log: $log)"
    return 1
  fi
}

# Two at a time: one per core.
status=0
pids=()
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
  if [ ${#pids[@]} -eq 2 ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
