"""One helper process, started as this process's child, and its requests."""

from __future__ import annotations

import json
import os
import subprocess
import threading
from concurrent.futures import Future
from typing import IO, Any, Dict, List, Mapping, Optional, Sequence

from .errors import (
    DesktopHelperError,
    DesktopHelperExited,
    DesktopHelperIOError,
    DesktopHelperRefusal,
    DesktopHelperUsageError,
)
from .types import App, Button, Direction, Modifier, Pane, Permissions, Result, Screenshot

# The helper refuses longer lines unread, answering with id 0.
MAX_LINE_BYTES = 262144


class DesktopHelper:
    """Starts ``desktop-helper`` (``path``, else the one on PATH) and sends it
    requests. Every method blocks until its answer and is safe to call from
    several threads: requests may overlap, each gets its own id and answer,
    but the helper runs one operation at a time and refuses the others with
    "busy" (a DesktopHelperRefusal whose ``busy`` is true). ``cancel`` is
    always taken, also while another thread waits. ``submit`` sends without
    waiting.

    With ``request_accessibility``, the accessibility permission is asked
    for at start when it is missing (on X11: the session's accessibility
    switch is turned on). Every operation on an application needs it;
    without the option it stays as the session has it, on many desktops
    off. Whether it was granted: ``status()``.
    """

    def __init__(
        self,
        path: Optional[str] = None,
        env: Optional[Mapping[str, str]] = None,
        *,
        request_accessibility: bool = False,
    ) -> None:
        self._path = path or "desktop-helper"
        try:
            self._process = subprocess.Popen(
                [self._path],
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                env=dict(env) if env is not None else None,
            )
        except OSError as error:
            raise DesktopHelperIOError(f"cannot start {self._path}: {error}") from error
        self._lock = threading.Lock()
        self._pending: Dict[int, "tuple[str, Future[Result]]"] = {}
        self._next_id = 1
        self._ended: Optional[DesktopHelperError] = None
        self._reader = threading.Thread(target=self._read, name="desktop-helper-reader", daemon=True)
        self._reader.start()
        if request_accessibility:
            try:
                if not self.status().accessibility:
                    self.request_permission("accessibility")
            except BaseException:
                self.close()
                raise

    # Context manager: closes the helper on the way out.
    def __enter__(self) -> "DesktopHelper":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    @property
    def pid(self) -> int:
        return self._process.pid

    @property
    def in_flight(self) -> int:
        """Requests sent and not yet answered."""
        with self._lock:
            return len(self._pending)

    def status(self) -> Permissions:
        """Whether the screen and accessibility permissions are granted."""
        return Permissions.from_result(self.request("status"))

    def request_permission(self, pane: Pane) -> Permissions:
        """Makes the system prompt for one permission (on X11: enables accessibility)."""
        return Permissions.from_result(self.request("requestPermission", pane=pane))

    def apps(self) -> List[App]:
        """The running regular applications with their tiers."""
        return [App.from_result(entry) for entry in self.request("apps")["apps"]]

    def set_approved(self, approved: Sequence[str]) -> None:
        """Replaces the approval list (at most 30 identifiers, none blocked)."""
        self.request("setApproved", approved=list(approved))

    def screenshot(self, app: str, max_side: Optional[int] = None, max_pixels: Optional[int] = None) -> Screenshot:
        """A screenshot of one approved application; ``max_side`` (64 to 1440)
        bounds the image's longer side, ``max_pixels`` (4096 to 2073600) its
        width times height."""
        return Screenshot.from_result(self.request("screenshot", **_sized({"app": app}, max_side, max_pixels)))

    def activate_app(self, app: str, max_side: Optional[int] = None, max_pixels: Optional[int] = None) -> Screenshot:
        """Brings an approved application to the front, launching it if needed."""
        return Screenshot.from_result(self.request("activate_app", **_sized({"app": app}, max_side, max_pixels)))

    def zoom(
        self,
        screenshot_id: str,
        x: float,
        y: float,
        width: int,
        height: int,
        max_side: Optional[int] = None,
        max_pixels: Optional[int] = None,
    ) -> Screenshot:
        """The rectangle (x, y, width, height) of the latest screenshot, in its
        pixels, captured afresh at the screen's own resolution (within the
        bounds). Its pixels map onto that rectangle only: later actions name
        its id and its pixels."""
        fields = {"screenshotId": screenshot_id, "x": x, "y": y, "width": width, "height": height}
        return Screenshot.from_result(self.request("zoom", **_sized(fields, max_side, max_pixels)))

    def click(
        self,
        screenshot_id: str,
        x: float,
        y: float,
        button: Optional[Button] = None,
        count: Optional[int] = None,
        settle: Optional[int] = None,
        max_side: Optional[int] = None,
        max_pixels: Optional[int] = None,
        modifiers: Sequence[Modifier] = (),
    ) -> Screenshot:
        """Clicks at (x, y) in the pixels of the latest screenshot; button
        "left" (default), "right" or "middle" (full-tier applications only:
        it pastes the primary selection), count 1 (default), 2 or 3.
        ``modifiers`` (at most three) are held around each click; they are
        key presses, so full-tier applications only, with the keyboard focus
        in the application, and a combination another client has bound
        (the window manager's alt-drag) is refused with "key_blocked"."""
        fields: Dict[str, Any] = {"screenshotId": screenshot_id, "x": x, "y": y}
        if button is not None:
            fields["button"] = button
        if count is not None:
            fields["count"] = count
        if modifiers:
            fields["modifiers"] = list(modifiers)
        return self._act("click", fields, settle, max_side, max_pixels)

    def move(
        self,
        screenshot_id: str,
        x: float,
        y: float,
        settle: Optional[int] = None,
        max_side: Optional[int] = None,
        max_pixels: Optional[int] = None,
    ) -> Screenshot:
        """Moves the pointer onto (x, y) of the application (hover)."""
        return self._act("move", {"screenshotId": screenshot_id, "x": x, "y": y}, settle, max_side, max_pixels)

    def drag(
        self,
        screenshot_id: str,
        x: float,
        y: float,
        to_x: float,
        to_y: float,
        settle: Optional[int] = None,
        max_side: Optional[int] = None,
        max_pixels: Optional[int] = None,
    ) -> Screenshot:
        """Drags with the left button from (x, y) to (to_x, to_y); every point
        of the straight way must be the application's."""
        fields = {"screenshotId": screenshot_id, "x": x, "y": y, "toX": to_x, "toY": to_y}
        return self._act("drag", fields, settle, max_side, max_pixels)

    def scroll(
        self,
        screenshot_id: str,
        x: float,
        y: float,
        direction: Direction,
        amount: int,
        settle: Optional[int] = None,
        max_side: Optional[int] = None,
        max_pixels: Optional[int] = None,
    ) -> Screenshot:
        """Scrolls by ``amount`` lines (1 to 10) at (x, y)."""
        fields = {"screenshotId": screenshot_id, "x": x, "y": y, "direction": direction, "amount": amount}
        return self._act("scroll", fields, settle, max_side, max_pixels)

    def type_text(
        self,
        screenshot_id: str,
        text: str,
        settle: Optional[int] = None,
        max_side: Optional[int] = None,
        max_pixels: Optional[int] = None,
    ) -> Screenshot:
        """Types 1 to 500 UTF-16 code units into the focused field."""
        return self._act("type_text", {"screenshotId": screenshot_id, "text": text}, settle, max_side, max_pixels)

    def press_key(
        self,
        screenshot_id: str,
        key: str,
        modifiers: Sequence[Modifier] = (),
        settle: Optional[int] = None,
        max_side: Optional[int] = None,
        max_pixels: Optional[int] = None,
    ) -> Screenshot:
        """Presses one key with at most three modifiers held. ``key`` is a
        key name ("return", "Return", "F5", "ArrowLeft") or modifiers joined
        to one by "+" ("ctrl+s"); "delete" is backspace, "Delete" and
        "forwardDelete" delete forwards. An unknown name is refused with
        ``closest`` naming the nearest known ones."""
        fields = {"screenshotId": screenshot_id, "key": key, "modifiers": list(modifiers)}
        return self._act("press_key", fields, settle, max_side, max_pixels)

    def _act(
        self,
        op: str,
        fields: Dict[str, Any],
        settle: Optional[int],
        max_side: Optional[int],
        max_pixels: Optional[int] = None,
    ) -> Screenshot:
        """An input operation; ``settle`` (milliseconds, 300 to 10000) waits
        longer before the screenshot that answers it, ``max_side`` (64 to
        1440) bounds that screenshot's longer side, ``max_pixels`` (4096 to
        2073600) its width times height."""
        if settle is not None:
            fields["settle"] = settle
        return Screenshot.from_result(self.request(op, **_sized(fields, max_side, max_pixels)))

    def cancel(self) -> None:
        """Stops the helper for good: every later request is refused with
        "cancelled"; an operation under way ends at its next check."""
        self.request("cancel")

    def request(self, op: str, **fields: Any) -> Result:
        """Sends one request and returns its "result" object, or raises
        DesktopHelperRefusal with the "error" code."""
        return self.submit(op, **fields).result()

    def submit(self, op: str, **fields: Any) -> "Future[Result]":
        """Sends one request without waiting; the future holds the result or
        the error."""
        future: Future[Result] = Future()
        with self._lock:
            if self._ended is not None:
                future.set_exception(self._ended)
                return future
            request_id = self._next_id
            self._next_id += 1
            line = json.dumps({**fields, "id": request_id, "op": op}, ensure_ascii=False)
            data = line.encode("utf-8")
            if len(data) > MAX_LINE_BYTES:
                future.set_exception(
                    DesktopHelperUsageError(f'the "{op}" request is longer than {MAX_LINE_BYTES} bytes')
                )
                return future
            self._pending[request_id] = (op, future)
            try:
                stdin = self._stdin()
                stdin.write(data + b"\n")
                stdin.flush()
            except (BrokenPipeError, OSError, ValueError) as error:
                self._end_locked(DesktopHelperIOError(f"the helper's input pipe broke: {error}"))
        return future

    def close(self, grace: float = 2.0) -> Optional[int]:
        """Ends the helper by closing its input (it answers what it has, then
        exits) and waits for it; kills it when it has not gone within
        ``grace`` seconds. Returns its exit status."""
        with self._lock:
            try:
                if self._process.stdin and not self._process.stdin.closed:
                    self._process.stdin.close()
            except OSError:
                pass
        try:
            self._process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._reader.join()
        if self._process.stdout:
            self._process.stdout.close()
        return self._process.returncode

    def _stdin(self) -> IO[bytes]:
        assert self._process.stdin is not None
        return self._process.stdin

    def _read(self) -> None:
        assert self._process.stdout is not None
        for raw in self._process.stdout:
            try:
                response = json.loads(raw)
            except ValueError:
                self._fail(f"the helper wrote a line that is not JSON: {raw[:200]!r}")
                return
            self._answer(response, raw)
        self._process.wait()
        with self._lock:
            self._end_locked(DesktopHelperExited(self._process.returncode))

    def _answer(self, response: Any, raw: bytes) -> None:
        request_id = response.get("id") if isinstance(response, dict) else None
        with self._lock:
            entry = self._pending.pop(request_id, None) if isinstance(request_id, int) else None
        if entry is None:
            # Id 0 answers a line the helper could not read; this client
            # sends none, so any such answer means the two sides disagree.
            self._fail(f"the helper answered a request never sent: {raw[:200]!r}")
            return
        op, future = entry
        if isinstance(response.get("error"), str):
            closest = response.get("closest")
            names = [n for n in closest if isinstance(n, str)] if isinstance(closest, list) else []
            posted = response.get("posted")
            future.set_exception(
                DesktopHelperRefusal(
                    response["error"], op, request_id, names, posted if isinstance(posted, dict) else None
                )
            )
        elif isinstance(response.get("result"), dict):
            future.set_result(response["result"])
        else:
            future.set_exception(DesktopHelperError(f'malformed answer to "{op}": {raw[:200]!r}'))

    def _fail(self, message: str) -> None:
        with self._lock:
            self._end_locked(DesktopHelperError(message))
        self._process.kill()

    # The first cause wins; every request waiting, and every later one, fails
    # with it. Called with the lock held.
    def _end_locked(self, error: DesktopHelperError) -> None:
        if self._ended is None:
            self._ended = error
        pending, self._pending = self._pending, {}
        for _, future in pending.values():
            if not future.done():
                future.set_exception(self._ended)


def _sized(fields: Dict[str, Any], max_side: Optional[int], max_pixels: Optional[int] = None) -> Dict[str, Any]:
    if max_side is not None:
        fields["maxSide"] = max_side
    if max_pixels is not None:
        fields["maxPixels"] = max_pixels
    return fields


def without_display(env: Optional[Mapping[str, str]] = None) -> Dict[str, str]:
    """A copy of ``env`` (default: this process's) without DISPLAY."""
    copy = dict(os.environ if env is None else env)
    copy.pop("DISPLAY", None)
    copy.pop("WAYLAND_DISPLAY", None)
    return copy
