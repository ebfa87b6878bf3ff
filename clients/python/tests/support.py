"""What the client tests share: the binary under test and the probe's log."""

import json
import os
import time
from typing import Any, Callable, Dict, List, Optional

#: The binary under test: DH_BINARY, else desktop-helper from PATH.
BINARY: Optional[str] = os.environ.get("DH_BINARY") or None
PROBE_ID = "dev.desktophelper.Probe"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def probe_events() -> List[Dict[str, Any]]:
    path = os.environ.get("PROBE_LOG")
    if not path or not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as log:
        return [json.loads(line) for line in log if line.strip()]


def wait_for_probe(predicate: Callable[[Dict[str, Any]], bool], seconds: float = 3.0) -> Optional[Dict[str, Any]]:
    deadline = time.monotonic() + seconds
    while True:
        found = next((e for e in probe_events() if predicate(e)), None)
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.05)
