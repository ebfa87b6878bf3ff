#!/usr/bin/env python3
"""Times the helper's screenshot path against the stock X tools, in one run.

The helper is driven as a host drives it: one process, many request lines.
Each stock tool is run once per capture, as a script would run it. Prints a
table of medians, 90th percentiles and ratios to the helper."""

import argparse
import base64
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

APP = "dev.desktophelper.Probe"


class Helper:
    def __init__(self, binary):
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 1

    def request(self, op, **fields):
        """The response's raw line and the seconds from writing the request
        to the arrival of the whole response line."""
        line = json.dumps({"id": self.next_id, "op": op, **fields}).encode() + b"\n"
        self.next_id += 1
        start = time.perf_counter()
        self.process.stdin.write(line)
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        elapsed = time.perf_counter() - start
        if not answer:
            sys.exit(f"the helper ended without answering {op}")
        return answer, elapsed

    def result(self, op, **fields):
        answer, _ = self.request(op, **fields)
        response = json.loads(answer)
        if "error" in response:
            sys.exit(f"{op} was refused: {response['error']}")
        return response["result"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=5)


def resident_kb(pid):
    """The process's resident memory now and at its peak, in KiB."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value.split()[0] if value.split() else "0"
    return int(fields.get("VmRSS", 0)), int(fields.get("VmHWM", 0)), int(fields.get("RssShmem", 0))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(p / 100 * (len(ordered) - 1)))]


def run_tool(argv, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--frames", help="save the helper's first screenshots here as PNG files")
    parser.add_argument("--click", default="300,130", help="x,y in screenshot pixels")
    parser.add_argument("--no-tools", action="store_true", help="time the helper alone")
    parser.add_argument("--still-app", help="an application whose windows do not change: "
                        "times screenshots of an unchanged screen too")
    parser.add_argument("--warm", type=float, default=1.0,
                        help="seconds between the helper's first answer and its first screenshot")
    args = parser.parse_args()
    runs = args.runs

    start = time.perf_counter()
    helper = Helper(args.binary)
    helper.request("status")
    startup = time.perf_counter() - start
    rss_start, _, _ = resident_kb(helper.process.pid)
    # The helper warms up for its first screenshot in the background meanwhile.
    time.sleep(args.warm)
    helper.result("setApproved", approved=[APP] + ([args.still_app] if args.still_app else []))

    first_line, first = helper.request("screenshot", app=APP)
    shot = json.loads(first_line)["result"]
    png_bytes = len(base64.b64decode(shot["data"]))
    if args.frames:
        Path(args.frames, "frame-helper.png").write_bytes(base64.b64decode(shot["data"]))
    helper.result("activate_app", app=APP)
    shots = []
    distinct = set()
    for _ in range(runs):
        # Time for the application to count up (every 20 ms), so that each
        # screenshot is of a new picture.
        time.sleep(0.025)
        line, elapsed = helper.request("screenshot", app=APP)
        shots.append(elapsed)
        shot = json.loads(line)["result"]
        distinct.add(shot["data"])
    unchanged = []
    for _ in range(runs if args.still_app else 0):
        time.sleep(0.025)
        line, elapsed = helper.request("screenshot", app=args.still_app)
        unchanged.append(elapsed)
    if unchanged:
        # The clicks below act on the application under test again.
        shot = helper.result("screenshot", app=APP)

    x, y = (int(v) for v in args.click.split(","))
    clicks = []
    for _ in range(runs):
        line, elapsed = helper.request("click", screenshotId=shot["screenshotId"], x=x, y=y)
        response = json.loads(line)
        if "error" in response:
            sys.exit(f"click was refused: {response['error']}")
        shot = response["result"]
        clicks.append(elapsed)
    # Every click answers with a screenshot too; then idle for longer than
    # the helper waits before it gives memory back (FdOutput::kIdleBeforeTrim).
    rss_busy, _, _ = resident_kb(helper.process.pid)
    time.sleep(11)
    rss_idle, rss_peak, shared = resident_kb(helper.process.pid)
    helper.close()
    print(f"resident memory: {rss_start / 1024:.1f} MB at start, {rss_busy / 1024:.1f} MB right after "
          f"and {rss_idle / 1024:.1f} MB idle after "
          f"{2 * runs + 1} screenshots, {shared / 1024:.1f} MB of it shared with the X server "
          f"(peak {rss_peak / 1024:.1f} MB)")
    print(f"{len(distinct)} distinct images in {runs} screenshots of {APP}")
    if args.no_tools:
        print(f"{'':<34}{'median':>9}{'min':>9}")
        print(f"{'helper, first screenshot':<34}{first * 1000:>9.1f}{'':>9}  {png_bytes} bytes PNG")
        timed = [("helper screenshot", shots)]
        if unchanged:
            timed.append(("helper screenshot, unchanged", unchanged))
        timed.append(("helper click (settle + screenshot)", clicks))
        for name, times in timed:
            print(f"{name:<34}{statistics.median(times) * 1000:>9.1f}{min(times) * 1000:>9.1f}")
        return

    # The same screen point for xdotool, which takes screen coordinates.
    sx = round(x * 1920 / shot["width"])
    sy = round(y * 1080 / shot["height"])
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "shot.png")
        tools = [
            ("scrot", ["scrot", "-o", out]),
            ("maim", ["maim", out]),
            ("import -window root", ["import", "-window", "root", out]),
        ]
        tool_times = [(name, run_tool(argv, runs)) for name, argv in tools]
        click_tool = run_tool(["xdotool", "mousemove", str(sx), str(sy), "click", "1"], runs)
        tool_sizes = {}
        for name, argv in tools:
            subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            tool_sizes[name] = os.path.getsize(out)
            if args.frames and name == "scrot":
                Path(args.frames, "frame-screen.png").write_bytes(Path(out).read_bytes())

    def row(name, times, reference, note=""):
        median, p90 = statistics.median(times) * 1000, percentile(times, 90) * 1000
        ratio = median / (statistics.median(reference) * 1000)
        print(f"{name:<34}{median:>9.1f}{p90:>9.1f}{ratio:>8.2f}x  {note}")

    print(f"{runs} runs each; {shot['width']}x{shot['height']} from the helper, "
          f"1920x1080 from the stock tools")
    print(f"{'':<34}{'median':>9}{'p90':>9}{'ratio':>9}")
    print(f"helper start until its first answer  {startup * 1000:.1f} ms")
    print(f"{'helper, first screenshot':<34}{first * 1000:>9.1f}{'':>9}{first / statistics.median(shots):>8.2f}x"
          f"  {png_bytes} bytes PNG")
    row("helper screenshot", shots, shots)
    if unchanged:
        row("helper screenshot, unchanged", unchanged, shots)
    for name, times in tool_times:
        row(name, times, shots, f"{tool_sizes[name]} bytes PNG")
    print()
    row("helper click (settle + screenshot)", clicks, clicks)
    row("xdotool mousemove x y click 1", click_tool, clicks)


if __name__ == "__main__":
    main()
