"""The values that travel over the helper's protocol, as a host sees them."""

from __future__ import annotations

import base64
from dataclasses import dataclass
from typing import Any, Dict, Literal, Mapping

Tier = Literal["blocked", "click", "full"]
#: "middle" pastes the primary selection on X11: full-tier applications only.
Button = Literal["left", "right", "middle"]
Direction = Literal["up", "down", "left", "right"]
#: "command" is Super and "option" is Alt on X11; the other spellings mean the same.
Modifier = Literal[
    "command", "shift", "option", "control",
    "cmd", "Cmd", "super", "Super", "Super_L", "Super_R", "meta", "Meta",
    "Shift", "Shift_L", "Shift_R", "alt", "Alt", "Alt_L", "Alt_R",
    "ctrl", "Ctrl", "Control", "Control_L", "Control_R",
]
Pane = Literal["screen", "accessibility"]


@dataclass(frozen=True)
class Permissions:
    #: On X11: XTEST is present and the accessibility (AT-SPI) bus is reachable.
    accessibility: bool
    #: On X11: connected to the X server and the capture path works.
    screen: bool

    @classmethod
    def from_result(cls, result: Mapping[str, Any]) -> "Permissions":
        return cls(accessibility=bool(result["accessibility"]), screen=bool(result["screen"]))


@dataclass(frozen=True)
class App:
    #: The identifier to approve and to name in screenshot and activate_app.
    bundle_id: str
    name: str
    tier: Tier

    @classmethod
    def from_result(cls, entry: Mapping[str, Any]) -> "App":
        return cls(bundle_id=entry["bundleId"], name=entry["name"], tier=entry["tier"])


@dataclass(frozen=True)
class Screenshot:
    """A screenshot of one application; every action answers with a new one."""

    #: Names this screenshot in the next action; only the latest is accepted.
    screenshot_id: str
    app: str
    width: int
    height: int
    #: The PNG file.
    png: bytes
    #: True when an action closed the application's last window (a return in
    #: a dialog): the action worked, and there is no image (``png`` empty,
    #: sides 0) and no screenshot to name; take a new one before acting.
    no_window: bool = False

    @classmethod
    def from_result(cls, result: Mapping[str, Any]) -> "Screenshot":
        if result.get("noWindow") is True:
            return cls(screenshot_id="", app=result["app"], width=0, height=0, png=b"", no_window=True)
        return cls(
            screenshot_id=result["screenshotId"],
            app=result["app"],
            width=int(result["width"]),
            height=int(result["height"]),
            png=base64.b64decode(result["data"], validate=True),
        )


Result = Dict[str, Any]
