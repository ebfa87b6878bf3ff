"""The client against the real binary without any display, including the
failures of the process itself."""

import os
import signal
import stat
import tempfile
import threading
import unittest

from desktop_helper import (
    DesktopHelper,
    DesktopHelperExited,
    DesktopHelperIOError,
    DesktopHelperRefusal,
    DesktopHelperUsageError,
    Permissions,
    without_display,
)

from .support import BINARY

NONE_GRANTED = Permissions(accessibility=False, screen=False)


def start() -> DesktopHelper:
    return DesktopHelper(BINARY, env=without_display())


class WithoutDisplay(unittest.TestCase):
    def test_status_and_permission_answer_and_apps_is_refused(self) -> None:
        with start() as helper:
            self.assertEqual(helper.status(), NONE_GRANTED)
            self.assertEqual(helper.request_permission("accessibility"), NONE_GRANTED)
            # Listing part of a desktop it cannot see would mislead the host.
            with self.assertRaises(DesktopHelperRefusal) as caught:
                helper.apps()
            self.assertEqual(caught.exception.code, "permission_missing")

    def test_refusals_carry_code_op_and_id(self) -> None:
        with start() as helper:
            cases = [
                (lambda: helper.screenshot("dev.desktophelper.Probe"), "screenshot", "app_not_approved"),
                (lambda: helper.set_approved(["LOCAL.VESK.DESKTOP"]), "setApproved", "invalid_approval"),
                (lambda: helper.set_approved([f"app.{i}" for i in range(31)]), "setApproved", "invalid_approval"),
                (lambda: helper.click("6F1C2A3B-0000-4000-8000-000000000000", 1, 1), "click", "stale_screenshot"),
                (lambda: helper.move("6F1C2A3B-0000-4000-8000-000000000000", 1, 1), "move", "stale_screenshot"),
                (
                    lambda: helper.drag("6F1C2A3B-0000-4000-8000-000000000000", 1, 1, 9, 9, settle=1000),
                    "drag",
                    "stale_screenshot",
                ),
                (lambda: helper.press_key("x", "return", ["command", "command"]), "press_key", "stale_screenshot"),
                (lambda: helper.zoom("6F1C2A3B-0000-4000-8000-000000000000", 0, 0, 9, 9), "zoom", "stale_screenshot"),
                (lambda: helper.screenshot("dev.desktophelper.Probe", max_pixels=100), "screenshot", "invalid_request"),
                (lambda: helper.request("Status"), "Status", "unknown_operation"),
                (lambda: helper.request("screenshot"), "screenshot", "invalid_request"),
            ]
            for call, op, code in cases:
                with self.subTest(op=op, code=code):
                    with self.assertRaises(DesktopHelperRefusal) as caught:
                        call()
                    self.assertEqual((caught.exception.code, caught.exception.op), (code, op))
                    self.assertGreater(caught.exception.request_id, 0)
                    self.assertTrue(caught.exception.screenshot_cleared)
                    self.assertFalse(caught.exception.busy)
            helper.set_approved([])

    def test_overlapping_requests_get_their_own_answers(self) -> None:
        with start() as helper:
            ops = ("status", "setApproved", "status", "setApproved")
            futures = [helper.submit(op, approved=[]) if op == "setApproved" else helper.submit(op) for op in ops]
            for op, future in zip(ops, futures):
                try:
                    result = future.result(timeout=10)
                except DesktopHelperRefusal as refusal:
                    self.assertTrue(refusal.busy)
                    continue
                expected = {"approved": True} if op == "setApproved" else {"accessibility": False, "screen": False}
                self.assertEqual(result, expected)
            self.assertEqual(helper.in_flight, 0)

    def test_cancel_is_final(self) -> None:
        with start() as helper:
            helper.cancel()
            with self.assertRaises(DesktopHelperRefusal) as caught:
                helper.status()
            self.assertEqual(caught.exception.code, "cancelled")
            helper.cancel()

    def test_a_line_the_helper_would_not_read_is_not_sent(self) -> None:
        with start() as helper:
            with self.assertRaises(DesktopHelperUsageError):
                helper.type_text("x", "a" * 262144)
            self.assertEqual(helper.in_flight, 0)
            self.assertEqual(helper.status(), NONE_GRANTED)

    def test_a_killed_helper_fails_waiting_and_later_requests(self) -> None:
        helper = start()
        os.kill(helper.pid, signal.SIGSTOP)
        waiting = helper.submit("status")
        os.kill(helper.pid, signal.SIGKILL)
        with self.assertRaises(DesktopHelperExited) as caught:
            waiting.result(timeout=10)
        self.assertEqual(caught.exception.returncode, -signal.SIGKILL)
        with self.assertRaises(DesktopHelperExited):
            helper.apps()
        helper.close()

    def test_a_broken_input_pipe_is_an_error(self) -> None:
        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "closes-input")
            with open(script, "w") as f:
                f.write("#!/bin/sh\nexec sleep 5 0<&-\n")
            os.chmod(script, stat.S_IRWXU)
            helper = DesktopHelper(script)
            # Its input is closed once it runs; a large request cannot sit
            # in the pipe's buffer.
            threading.Event().wait(0.3)
            with self.assertRaises(DesktopHelperIOError):
                helper.request("status", pad="p" * 200000)
            with self.assertRaises(DesktopHelperIOError):
                helper.status()
            helper.close(grace=0.1)

    def test_what_was_posted_and_a_closed_window_reach_the_caller(self) -> None:
        # A stand-in for the helper answering as it does on a desktop.
        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "answers")
            with open(script, "w") as f:
                f.write(
                    "#!/bin/sh\nread a\n"
                    """echo '{"error":"secure_field","id":1,"posted":{"typed":6}}'\nread a\n"""
                    """echo '{"error":"stale_screenshot","id":2}'\nread a\n"""
                    """echo '{"id":3,"result":{"app":"Zenity","noWindow":true}}'\nread a\n"""
                )
            os.chmod(script, stat.S_IRWXU)
            with DesktopHelper(script) as helper:
                with self.assertRaises(DesktopHelperRefusal) as caught:
                    helper.type_text("S", "alice\thunter2")
                self.assertEqual((caught.exception.code, caught.exception.posted), ("secure_field", {"typed": 6}))
                with self.assertRaises(DesktopHelperRefusal) as caught:
                    helper.type_text("S", "x")
                self.assertIsNone(caught.exception.posted)
                closed = helper.press_key("S", "Return")
                self.assertEqual((closed.no_window, closed.app, closed.png), (True, "Zenity", b""))

    def test_a_binary_that_does_not_exist(self) -> None:
        with self.assertRaises(DesktopHelperIOError):
            DesktopHelper("/nonexistent/desktop-helper")


if __name__ == "__main__":
    unittest.main()
