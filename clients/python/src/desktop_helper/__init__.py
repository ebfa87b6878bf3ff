"""A typed client for desktop-helper, standard library only."""

from .client import MAX_LINE_BYTES, DesktopHelper, without_display
from .errors import (
    DesktopHelperError,
    DesktopHelperExited,
    DesktopHelperIOError,
    DesktopHelperRefusal,
    DesktopHelperUsageError,
)
from .types import App, Button, Direction, Modifier, Pane, Permissions, Screenshot, Tier

__all__ = [
    "MAX_LINE_BYTES",
    "App",
    "Button",
    "DesktopHelper",
    "DesktopHelperError",
    "DesktopHelperExited",
    "DesktopHelperIOError",
    "DesktopHelperRefusal",
    "DesktopHelperUsageError",
    "Direction",
    "Modifier",
    "Pane",
    "Permissions",
    "Screenshot",
    "Tier",
    "without_display",
]
