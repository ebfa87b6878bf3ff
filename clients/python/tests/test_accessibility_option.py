"""The start option that asks for the accessibility permission, against a
stand-in helper that logs the requests it gets (fake_helper.py)."""

import json
import os
import tempfile
import unittest

from desktop_helper import DesktopHelper, DesktopHelperError

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_helper.py")


def sent(log: str) -> list:
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as lines:
        requests = [json.loads(line) for line in lines if line.strip()]
    return [" ".join(filter(None, (r["op"], r.get("pane")))) for r in requests]


class RequestAccessibility(unittest.TestCase):
    def test_asks_only_when_told_and_the_switch_is_off(self) -> None:
        cases = [
            # (option, the switch as the session has it, requests at start, granted after)
            (False, "off", [], False),
            (True, "off", ["status", "requestPermission accessibility"], True),
            (True, "on", ["status"], True),
            # Refused by the desktop: the helper still starts; status() says so.
            (True, "stuck", ["status", "requestPermission accessibility"], False),
        ]
        for option, switch, requests, granted in cases:
            with self.subTest(option=option, switch=switch), tempfile.TemporaryDirectory() as work:
                log = os.path.join(work, "requests")
                env = dict(os.environ, FAKE_LOG=log, FAKE_SWITCH=switch)
                with DesktopHelper(FAKE, env=env, request_accessibility=option) as helper:
                    self.assertEqual(sent(log), requests)
                    self.assertEqual(helper.status().accessibility, granted)

    def test_start_fails_when_the_helper_ends_before_it_answers(self) -> None:
        with self.assertRaises(DesktopHelperError):
            DesktopHelper("/bin/true", request_accessibility=True)
