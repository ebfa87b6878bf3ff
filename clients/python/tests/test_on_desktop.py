"""The client against the real binary on the private Xvfb session that
scripts/test-clients.sh starts, with the probe application logging what it
receives (PROBE_LOG)."""

import os
import subprocess
import threading
import unittest

from desktop_helper import DesktopHelper, DesktopHelperRefusal

from .support import BINARY, PNG_SIGNATURE, PROBE_ID, wait_for_probe


def accessibility_switch(value: "bool | None" = None) -> bool:
    """Sets the session's accessibility switch when given a value; answers
    whether it is on."""
    bus = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus"]
    if value is not None:
        subprocess.run(bus + ["org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                              "string:IsEnabled", f"variant:boolean:{str(value).lower()}"],
                       check=True, capture_output=True)
    out = subprocess.run(bus + ["org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status",
                                "string:IsEnabled"], check=True, capture_output=True, text=True).stdout
    return "boolean true" in out


@unittest.skipUnless(os.environ.get("DISPLAY") and os.environ.get("PROBE_LOG"),
                     "no desktop session (run scripts/test-clients.sh)")
class OnDesktop(unittest.TestCase):
    def setUp(self) -> None:
        self.helper = DesktopHelper(BINARY)
        self.addCleanup(self.helper.close)

    def refused(self, call) -> DesktopHelperRefusal:
        with self.assertRaises(DesktopHelperRefusal) as caught:
            call()
        return caught.exception

    def test_session_from_approval_to_typing(self) -> None:
        helper = self.helper
        # As a host would before typing: on X11 this switches the session's
        # accessibility bus on.
        self.assertTrue(helper.request_permission("accessibility").screen)
        tiers = {app.bundle_id: app.tier for app in helper.apps()}
        self.assertEqual(tiers.get(PROBE_ID), "full")
        self.assertEqual(self.refused(lambda: helper.screenshot(PROBE_ID)).code, "app_not_approved")

        helper.set_approved([PROBE_ID])
        shot = helper.activate_app(PROBE_ID)
        self.assertEqual(shot.png[:8], PNG_SIGNATURE)
        self.assertEqual((shot.app, shot.width, shot.height), (PROBE_ID, 1440, 810))

        clicked = helper.click(shot.screenshot_id, 300, 130)
        self.assertNotEqual(clicked.screenshot_id, shot.screenshot_id)
        self.assertTrue(wait_for_probe(lambda e: e["event"] == "button" and e["kind"] == "press"))

        typed = helper.type_text(clicked.screenshot_id, "from python ✓")
        self.assertTrue(wait_for_probe(
            lambda e: e["event"] == "text" and e["field"] == "entry" and e["text"].endswith("from python ✓")))

        stale = self.refused(lambda: helper.press_key(clicked.screenshot_id, "a"))
        self.assertEqual(stale.code, "stale_screenshot")
        # The refusal cleared the latest screenshot too.
        self.assertEqual(self.refused(lambda: helper.press_key(typed.screenshot_id, "a")).code, "stale_screenshot")

        shot = helper.screenshot(PROBE_ID)
        self.assertEqual(self.refused(lambda: helper.press_key(shot.screenshot_id, "tab", ["command"])).code,
                         "key_blocked")

    def test_hover_middle_click_drag_and_host_key_names(self) -> None:
        helper = self.helper
        helper.set_approved([PROBE_ID])
        shot = helper.activate_app(PROBE_ID, max_side=720)
        self.assertEqual((shot.width, shot.height), (720, 405))
        shot = helper.move(shot.screenshot_id, 150, 150, settle=400, max_side=1000)
        self.assertEqual(shot.width, 1000)
        # Pixels 150..225 x 150..195 of the 1000x562 image are the screen's
        # 288..432 x 288.3..374.7, widened to whole pixels: 144x87, 1:1.
        zoomed = helper.zoom(shot.screenshot_id, 150, 150, 75, 45)
        self.assertEqual((zoomed.width, zoomed.height), (144, 87))
        shot = helper.move(zoomed.screenshot_id, 0, 0, max_pixels=100000)
        self.assertLessEqual(shot.width * shot.height, 100000)
        shot = helper.screenshot(PROBE_ID)
        # A middle click pastes: nobody holds the primary selection here, so
        # the helper, having taken "middle" as that button, refuses the paste.
        self.assertEqual(self.refused(lambda: helper.click(shot.screenshot_id, 300, 300, button="middle")).code,
                         "selection_unsafe")
        shot = helper.screenshot(PROBE_ID)
        shot = helper.click(shot.screenshot_id, 300, 300, modifiers=["shift"])
        self.assertTrue(wait_for_probe(lambda e: e["event"] == "button" and e["kind"] == "press" and e["state"] == 1))
        shot = helper.drag(shot.screenshot_id, 400, 130, 300, 130)
        self.assertTrue(wait_for_probe(lambda e: e["event"] == "button" and e["kind"] == "release"))
        shot = helper.press_key(shot.screenshot_id, "F5")
        self.assertTrue(wait_for_probe(lambda e: e["event"] == "key" and e["name"] == "F5"))
        unknown = self.refused(lambda: helper.press_key(shot.screenshot_id, "Retrun"))
        self.assertEqual((unknown.code, unknown.closest[0]), ("invalid_request", "Return"))

    def test_start_turns_the_accessibility_switch_on(self) -> None:
        # As the README's example starts it, on a desktop that has the
        # switch off: typing works without a request of the host's own.
        self.assertFalse(accessibility_switch(False))
        with DesktopHelper(BINARY, request_accessibility=True) as helper:
            self.assertTrue(accessibility_switch())
            self.assertTrue(helper.status().accessibility)
            helper.set_approved([PROBE_ID])
            shot = helper.activate_app(PROBE_ID)
            shot = helper.click(shot.screenshot_id, 300, 130)
            helper.type_text(shot.screenshot_id, "switched on")
            self.assertTrue(wait_for_probe(
                lambda e: e["event"] == "text" and e["field"] == "entry" and e["text"].endswith("switched on")))

    def test_busy_while_an_operation_runs_then_cancel(self) -> None:
        helper = self.helper
        helper.set_approved([PROBE_ID])
        activating = helper.submit("activate_app", app=PROBE_ID)
        meanwhile = self.refused(helper.status)
        self.assertTrue(meanwhile.busy)
        self.assertFalse(meanwhile.screenshot_cleared)
        self.assertEqual(activating.result(timeout=20)["app"], PROBE_ID)

        # cancel from another thread while this one waits on an operation.
        waiting = helper.submit("activate_app", app=PROBE_ID)
        canceller = threading.Thread(target=helper.cancel)
        canceller.start()
        canceller.join()
        try:
            waiting.result(timeout=20)
        except DesktopHelperRefusal as refusal:
            self.assertEqual(refusal.code, "cancelled")
        self.assertEqual(self.refused(lambda: helper.screenshot(PROBE_ID)).code, "cancelled")


if __name__ == "__main__":
    unittest.main()
