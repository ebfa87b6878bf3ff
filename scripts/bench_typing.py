#!/usr/bin/env python3
"""Times "type_text" of 100 characters into the probe's text entry, as a host
drives the helper: one process, one request line per action. Prints the
median and 90th percentile of the answer time less the settle pause every
input action ends with (the part typing itself costs: the checks before
each chunk, the keys, the gaps between chunks, the closing screenshot)."""

import argparse
import json
import statistics
import sys

from bench_screenshot import Helper, percentile

APP = "dev.desktophelper.Probe"
SETTLE_SECONDS = 0.300
TEXT = ("The quick brown fox jumps over the lazy dog while "
        "five boxing wizards jump quickly past the old mill.")[:100]


def request(helper, op, **fields):
    """The result and the seconds the whole answer took; a refusal ends the run."""
    answer, elapsed = helper.request(op, **fields)
    response = json.loads(answer)
    if "error" in response:
        sys.exit(f"{op} was refused: {response['error']}")
    return response["result"], elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    assert len(TEXT) == 100

    helper = Helper(args.binary)
    request(helper, "setApproved", approved=[APP])
    shot, _ = request(helper, "activate_app", app=APP)
    times = []
    for _ in range(args.runs):
        # An empty entry each time, so every run types the same into the same.
        shot, _ = request(helper, "press_key", screenshotId=shot["screenshotId"], key="a",
                            modifiers=["control"])
        shot, _ = request(helper, "press_key", screenshotId=shot["screenshotId"], key="delete")
        shot, elapsed = request(helper, "type_text", screenshotId=shot["screenshotId"], text=TEXT)
        times.append((elapsed - SETTLE_SECONDS) * 1000)
    helper.close()
    print(f"type_text of {len(TEXT)} characters less the {SETTLE_SECONDS * 1000:.0f} ms settle "
          f"pause, {args.runs} runs: median {statistics.median(times):.1f} ms, "
          f"p90 {percentile(times, 90):.1f} ms, min {min(times):.1f} ms")


if __name__ == "__main__":
    main()
