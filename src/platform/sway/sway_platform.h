#pragma once

#include <memory>

#include "platform/platform.h"

// Whether this process runs in a sway session: the Wayland compositor on
// WAYLAND_DISPLAY answers, and so does sway's IPC socket, served by that
// same compositor process.
bool swaySessionAnswers();

// The sway (wlroots) desktop this process runs in. Without a reachable
// compositor every query answers as a desktop that grants nothing and
// shows nothing.
std::unique_ptr<Platform> makeSwayPlatform();
