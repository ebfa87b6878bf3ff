#!/usr/bin/env python3
"""A stand-in helper for what the client does on its own: it appends every
request line to FAKE_LOG and answers status and requestPermission from
FAKE_SWITCH: "off" (the accessibility switch is off until asked for), "on",
or "stuck" (it stays off when asked for)."""

import json
import os
import sys

switch = os.environ["FAKE_SWITCH"]
accessibility = switch == "on"
for line in sys.stdin:
    with open(os.environ["FAKE_LOG"], "a", encoding="utf-8") as log:
        log.write(line)
    request = json.loads(line)
    if request["op"] == "requestPermission" and switch != "stuck":
        accessibility = True
    permissions = request["op"] in ("status", "requestPermission")
    result = {"accessibility": accessibility, "screen": True} if permissions else {}
    print(json.dumps({"id": request["id"], "result": result}), flush=True)
