"""Every error the client raises derives from DesktopHelperError."""

from __future__ import annotations

from typing import Any, Dict, List, Optional, Sequence


class DesktopHelperError(Exception):
    """Base of every error of this client."""


class DesktopHelperRefusal(DesktopHelperError):
    """The helper refused the request; ``code`` says why."""

    def __init__(
        self,
        code: str,
        op: str,
        request_id: int,
        closest: Sequence[str] = (),
        posted: Optional[Dict[str, Any]] = None,
    ) -> None:
        hint = f" (closest: {', '.join(closest)})" if closest else ""
        super().__init__(f'desktop-helper refused "{op}" (request {request_id}): {code}{hint}')
        #: The refusal code, e.g. "stale_screenshot".
        self.code = code
        #: The operation that was refused.
        self.op = op
        #: The request id the helper echoed.
        self.request_id = request_id
        #: For an unknown key name: the nearest names the helper knows.
        self.closest: List[str] = list(closest)
        #: For an input operation that had begun posting: what went out before
        #: the refusal (events stay posted), e.g. ``{"typed": 6}`` (UTF-16
        #: code units of the text) or ``{"presses": 1}``; None when nothing
        #: of the request was posted.
        self.posted: Optional[Dict[str, Any]] = dict(posted) if posted is not None else None

    @property
    def busy(self) -> bool:
        """Another operation was under way; nothing was done."""
        return self.code == "busy"

    @property
    def screenshot_cleared(self) -> bool:
        """Whether the next action needs a new screenshot first: every refusal
        of an operation clears the latest screenshot; only "busy" leaves it."""
        return self.code != "busy"


class DesktopHelperExited(DesktopHelperError):
    """The helper process ended; no further request can be answered."""

    def __init__(self, returncode: Optional[int]) -> None:
        if returncode is not None and returncode < 0:
            message = f"desktop-helper was ended by signal {-returncode}"
        else:
            message = f"desktop-helper exited with status {returncode}"
        super().__init__(message)
        #: The exit status, negative for a signal (as subprocess reports it).
        self.returncode = returncode


class DesktopHelperIOError(DesktopHelperError):
    """The helper could not be started, or its input pipe broke."""


class DesktopHelperUsageError(DesktopHelperError):
    """A request the client would not send (the helper would refuse it unread)."""
