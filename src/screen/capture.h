#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rect.h"
#include "screen/window_frame.h"

// What a screenshot recorded: every later action names it and is checked
// against it.
struct Capture {
  std::string id;   // upper-case UUID, sent as "screenshotId"
  std::string app;  // the bundle identifier exactly as requested
  int32_t pid = 0;
  uint32_t display = 0;
  Rect frame;  // the display's frame at capture time
  int64_t width = 0;
  int64_t height = 0;
  std::vector<WindowFrame> windows;  // stable across the capture, front to back
  // When process `pid` started: once it is gone its pid may be another's.
  uint64_t started = 0;
  // The part of `frame` the image shows when it is not all of it (a zoom):
  // the image's pixels map onto this.
  std::optional<Rect> shown = std::nullopt;

  bool operator==(const Capture&) const = default;
};

// What a zoom is taken from: the display and process of the screenshot it
// names, as they were then, and the part of that display to show.
struct ZoomSource {
  uint32_t display = 0;
  Rect frame;
  int32_t pid = 0;
  uint64_t started = 0;
  Rect region;
};
