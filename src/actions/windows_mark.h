#pragma once

#include "platform/platform.h"

// The platform's mark of the windows there now, held for a scope: windows
// that appear within it count as new for awaitDrawn, and the watch ends
// with it on every path, a refusal's too.
class WindowsMark {
 public:
  explicit WindowsMark(Platform& platform) : platform_(platform) { platform_.markWindows(); }
  ~WindowsMark() { platform_.endWindowsMark(); }
  WindowsMark(const WindowsMark&) = delete;
  WindowsMark& operator=(const WindowsMark&) = delete;

 private:
  Platform& platform_;
};
