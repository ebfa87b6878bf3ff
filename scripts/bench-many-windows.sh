#!/usr/bin/env bash
# The helper with thousands of windows of another client on the screen: the
# backend's inventory, receiver check and shareable content in process, then
# the real binary's click (its time beyond the fixed 0.3 s settle pause),
# with and without the crowd, on a private Xvfb.
#   scripts/bench-many-windows.sh [windows] [clicks]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
windows="${1:-3000}"
clicks="${2:-10}"

source scripts/desktop-session.sh
build_bench_session desktop-helper probe intruder dh_bench

build/bench/dh_bench --benchmark_filter='BM_(Inventory|Receiver|ShareableContent)' \
  --benchmark_min_time=0.3

start_probe "$work" "Bench application"
started+=("$PROBE_PID")
python3 - "$clicks" "$windows" "$work" <<'PY'
import statistics, subprocess, sys, time
sys.path.insert(0, "scripts")
from bench_screenshot import Helper, APP

clicks, windows, work = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]

def click_times(helper):
    times = []
    shot = helper.result("activate_app", app=APP)["screenshotId"]
    for _ in range(clicks):
        answer, elapsed = helper.request("click", screenshotId=shot, x=600, y=400)
        result = __import__("json").loads(answer)
        if "error" in result:
            sys.exit(f"click refused: {result['error']}")
        shot = result["result"]["screenshotId"]
        times.append(elapsed - 0.3)
    return times

helper = Helper("build/desktop-helper")
helper.result("setApproved", approved=[APP])
quiet = click_times(helper)
crowd = subprocess.Popen(["build/tests/desktop/intruder", "--log", f"{work}/crowd.log",
                          "--many", str(windows), "--override-redirect", "--below"])
for _ in range(100):
    try:
        if "ready" in open(f"{work}/crowd.log", errors="replace").read():
            break
    except FileNotFoundError:
        pass
    time.sleep(0.1)
crowded = click_times(helper)
crowd.kill()
helper.close()
print(f"click beyond the settle pause, median of {clicks}: "
      f"{statistics.median(quiet) * 1000:.1f} ms alone, "
      f"{statistics.median(crowded) * 1000:.1f} ms with {windows} windows of another client")
PY
