#!/usr/bin/env python3
"""Soak run of the real binary: many mixed request lines through several
helper processes, each line answered exactly once, resident memory and open
descriptors sampled from /proc while it runs.

  bench/soak.py BINARY [--lines N] [--runs R] [--app ID]

Each run streams its share of the lines without waiting for answers:
status requests, malformed lines, lines over the size limit, unknown and
refused operations, occasional screenshots of APP (which make the lines
behind them collide with "busy"), and ends in a cancel storm. The input
reader acts on a cancel as soon as it reads it, before the lines ahead of it
are handled, so the storm is sent only once the body is answered: a line of
the body is answered normally or "busy", never "cancelled", and in the storm
every cancel answers "cancelled": true and every other line "cancelled".
Every line but the malformed ones has an id of its own; those are answered
with id 0, and their number must match.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import threading
import time

LIMIT = 262144
# The body goes in chunks of this many lines, each sent once the one before
# is answered; the last COLLISIONS lines of a chunk follow its screenshot.
CHUNK = 1000
COLLISIONS = 40


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def fd_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return -1


def malformed(rng):
    return rng.choice([
        "not json",
        "[1,2,3]",
        '{"op":"status"}',
        '{"id":"7","op":"status"}',
        '{"id":1.5,"op":"status"}',
        '{"id":1,"op":"status"} trailing',
        '{"id":1,"op":7}',
        '{"id":1,"op":"status"',
        "",
        '{"id":1,"op":"click","x":"1"}',
        '\xff\xfe{"id":1}',
    ])


def plan_run(rng, first_id, count, app):
    """One run's lines in three parts, each a list of (text, kind, id) with
    kind naming what may answer: a warm-up, the mixed body, the storm."""
    next_id = first_id

    def take():
        nonlocal next_id
        next_id += 1
        return next_id - 1

    warmup = []
    if app:
        i = take()
        warmup.append((f'{{"id":{i},"op":"setApproved","approved":["{app}"]}}', "result", i))
    i = take()
    warmup.append((f'{{"id":{i},"op":"status"}}', "result", i))
    storm_size = max(2, count // 50)
    body = []
    for n in range(count - storm_size - len(warmup)):
        r = rng.random()
        i = take()
        # Each chunk ends with a screenshot and the lines that collide with it.
        if app and n % CHUNK == CHUNK - COLLISIONS - 1:
            body.append((f'{{"id":{i},"op":"screenshot","app":"{app}"}}', "screenshot", i))
            continue
        if app and n % CHUNK >= CHUNK - COLLISIONS:
            body.append((f'{{"id":{i},"op":"status"}}', "result", i))
            continue
        if r < 0.04:
            body.append((malformed(rng), "invalid", None))
        elif r < 0.0402:
            pad = "x" * (LIMIT + rng.randrange(1, 50000))
            body.append((f'{{"id":{i},"op":"status","pad":"{pad}"}}', "invalid", None))
        elif r < 0.06:
            body.append((f'{{"id":{i},"op":"no_such_op"}}', "refused", i))
        elif r < 0.08:
            body.append((f'{{"id":{i},"op":"click","screenshotId":"nope","x":1,"y":1}}',
                         "refused", i))
        elif r < 0.09:
            body.append((f'{{"id":{i},"op":"apps"}}', "result", i))
        elif r < 0.0905 and app:
            body.append((f'{{"id":{i},"op":"setApproved","approved":["{app}"]}}', "result", i))
        else:
            body.append((f'{{"id":{i},"op":"status"}}', "result", i))
    storm = []
    for n in range(storm_size):
        i = take()
        if n % 2 == 0:
            storm.append((f'{{"id":{i},"op":"cancel"}}', "cancel", i))
        else:
            storm.append((f'{{"id":{i},"op":"status"}}', "after_cancel", i))
    chunks = [body[k:k + CHUNK] for k in range(0, len(body), CHUNK)]
    return [warmup, *chunks, storm], next_id


def allowed(kind, response):
    error = response.get("error")
    result = response.get("result")
    if kind == "cancel":
        return result == {"cancelled": True}
    if kind == "after_cancel":
        return error == "cancelled"
    if error == "busy":
        return True
    if kind == "refused":
        return error is not None
    if kind == "screenshot":
        return result is not None and "screenshotId" in result or error is not None
    return result is not None


def one_run(binary, parts, samples):
    """Sends each part once everything before it is answered, so that the
    storm's cancel cannot reach lines of the body. Returns the responses,
    the exit status, stderr, descriptors after the warm-up and at the end,
    and resident memory at the end."""
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, bufsize=1 << 20)
    responses = []
    done = threading.Event()

    def read():
        for raw in proc.stdout:
            responses.append(raw)
        done.set()

    def sample():
        while not done.is_set():
            samples.append((time.monotonic(), rss_kb(proc.pid), fd_count(proc.pid)))
            time.sleep(0.05)

    def send(lines, total):
        data = "".join(text + "\n" for text, _, _ in lines).encode("utf-8", "surrogateescape")
        proc.stdin.write(data)
        proc.stdin.flush()
        deadline = time.monotonic() + 600
        while len(responses) < total and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.01)

    reader = threading.Thread(target=read)
    sampler = threading.Thread(target=sample)
    reader.start()
    sampler.start()
    total = 0
    fds = []
    rss = []
    for part in parts:
        total += len(part)
        send(part, total)
        # After the warm-up the helper holds what it keeps between requests
        # (its display connection, say); after the storm nothing more.
        fds.append(fd_count(proc.pid))
        rss.append(rss_kb(proc.pid))
    # Resident memory once a tenth of the run is through, and at the end.
    rss_settled, rss_at_end = rss[len(rss) // 10], rss[-1]
    proc.stdin.close()
    code = proc.wait(timeout=30)
    reader.join()
    done.set()
    sampler.join()
    stderr = proc.stderr.read()
    return responses, code, stderr, fds[0], fds[-1], rss_settled, rss_at_end


def check(lines, responses):
    expected = {i: kind for _, kind, i in lines if i is not None}
    invalid = sum(1 for _, kind, _ in lines if kind == "invalid")
    seen = {}
    zero = 0
    problems = []
    for raw in responses:
        response = json.loads(raw)
        i = response["id"]
        if i == 0:
            zero += 1
            if response.get("error") != "invalid_request":
                problems.append(f"id 0 answered {raw[:80]!r}")
            continue
        if i in seen:
            problems.append(f"id {i} answered twice")
        seen[i] = response
        if i not in expected:
            problems.append(f"id {i} was never sent")
        elif not allowed(expected[i], response):
            problems.append(f"id {i} ({expected[i]}) answered {raw[:120]!r}")
    missing = len(set(expected) - set(seen))
    if missing:
        problems.append(f"{missing} lines never answered")
    if zero != invalid:
        problems.append(f"{zero} answers with id 0 for {invalid} undecodable lines")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--app", default="")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    per_run = args.lines // args.runs
    next_id = 1
    failures = []
    totals = {"lines": 0, "busy": 0, "cancelled": 0, "invalid": 0, "screenshots": 0}
    started = time.monotonic()
    for run in range(args.runs):
        parts, next_id = plan_run(rng, next_id, per_run, args.app)
        lines = [line for part in parts for line in part]
        samples = []
        t0 = time.monotonic()
        responses, code, stderr, fd0, fd1, rss_first, rss_end = one_run(args.binary, parts,
                                                                        samples)
        elapsed = time.monotonic() - t0
        problems = check(lines, responses)
        if code != 0:
            problems.append(f"exit status {code}")
        if stderr:
            problems.append(f"wrote to stderr: {stderr[:200]!r}")
        # Flat: what the first tenth of a run reaches is what it keeps.
        if rss_end > rss_first * 1.25 + 2048:
            problems.append(f"resident memory grew from {rss_first} kB to {rss_end} kB")
        if fd1 != fd0:
            problems.append(f"descriptors: {fd0} at start, {fd1} at the end")
        rss = [s[1] for s in samples if s[1] > 0] or [0]
        fds = [s[2] for s in samples if s[2] > 0] or [0]
        text = b"".join(responses)
        totals["lines"] += len(lines)
        totals["busy"] += text.count(b'"error":"busy"')
        totals["cancelled"] += text.count(b'"error":"cancelled"')
        totals["invalid"] += text.count(b'"error":"invalid_request"')
        totals["screenshots"] += text.count(b'"screenshotId"')
        print(f"run {run + 1}: {len(lines)} lines in {elapsed:.1f} s, "
              f"RSS {rss_first / 1024:.1f} MB after a tenth, "
              f"{rss_end / 1024:.1f} MB at the end, "
              f"peak {max(rss + [rss_first, rss_end]) / 1024:.1f} MB; "
              f"descriptors {fd0} -> {fd1} (most {max(fds)})"
              + ("" if not problems else f", {len(problems)} problems"), flush=True)
        for p in problems[:20]:
            print("   ", p)
        failures += problems
    print(f"{totals['lines']} lines in {time.monotonic() - started:.1f} s: "
          f"{totals['busy']} busy, {totals['cancelled']} cancelled, "
          f"{totals['invalid']} invalid_request, {totals['screenshots']} screenshots")
    if failures:
        print(f"FAILED: {len(failures)} problems")
        sys.exit(1)
    print("every line answered exactly once")


if __name__ == "__main__":
    main()
