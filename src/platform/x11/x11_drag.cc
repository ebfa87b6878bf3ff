// A drag through XTEST. The press is checked and posted as a click's is;
// every move after it, and the release, is checked in one step with posting
// it, the server held: the window at the pixel must still be the
// application's. Another client's grab is no question any more once the
// button is down, since the press's own grab keeps every other one out
// until the release; what the pointer is over is: a drop goes to it.

#include <thread>

#include "platform/x11/x11_input.h"
#include "platform/x11/x11_receiver.h"
#include "platform/x11/x11_server_grab.h"
#include "platform/x11/x11_xtest_devices.h"
#include "platform/x11/xcb_reply.h"

namespace {

// At the last point before the release: a drag-and-drop target answers
// the source about the position before the drop can be accepted.
constexpr auto kDropHold = std::chrono::milliseconds(100);

}  // namespace

DragPosting X11Input::postDrag(const std::vector<Point>& path, int32_t pid) {
  if (!x_.ready() || !x_.xtest() || path.size() < 2) return DragPosting::unavailable;
  // Every pixel first: nothing is pressed for a drag that cannot be made whole.
  std::vector<std::pair<int16_t, int16_t>> pixels;
  for (const Point& p : path) {
    std::optional<int16_t> px = protocolPixel(p.x), py = protocolPixel(p.y);
    if (!px || !py) return DragPosting::unavailable;
    pixels.emplace_back(*px, *py);
  }
  Clock::time_point sent;
  const std::optional<Press> press = pressToDrag(pixels[0].first, pixels[0].second, pid, sent);
  if (!press) {
    x_.drain();
    return DragPosting::pressRefused;
  }
  for (size_t i = 1; i < pixels.size(); ++i) {
    std::this_thread::sleep_for(kDragMoveGap);
    const auto [px, py] = pixels[i];
    if (!stepChecked(px, py, pid, false)) {
      releaseSafely(pixels, i, pid);
      return DragPosting::releasedEarly;
    }
    // A press the window manager held goes on only when it lets it: the
    // first move, queued behind it, shows when.
    if (i == 1 && press->handedOn && !pressWentOn(*press, sent, px, py)) {
      releaseSafely(pixels, i + 1, pid);
      return DragPosting::releasedEarly;
    }
  }
  std::this_thread::sleep_for(kDropHold);
  const auto [lx, ly] = pixels.back();
  if (!stepChecked(lx, ly, pid, true)) {
    releaseSafely(pixels, pixels.size() - 1, pid);
    return DragPosting::releasedEarly;
  }
  x_.drain();
  return DragPosting::posted;
}

std::optional<X11Input::Press> X11Input::pressToDrag(int16_t px, int16_t py, int32_t pid,
                                                     Clock::time_point& sent) {
  ServerGrab hold(x_);
  fake({XCB_MOTION_NOTIFY, 0, px, py});
  std::optional<Press> press = reaches(px, py, 1, pid);
  if (press) fake({XCB_BUTTON_PRESS, 1});
  // Processed before the server is let go; every change heard from here
  // on came after.
  x_.sync();
  sent = Clock::now();
  return press;
}

bool X11Input::stepChecked(int16_t px, int16_t py, int32_t pid, bool release) {
  ServerGrab hold(x_);
  std::optional<std::vector<xcb_window_t>> path = windowsAt(x_, px, py);
  bool ours = path && !path->empty();
  if (ours) {
    const PointerReceiver receiver = heldWindowReceiver(x_, *path);
    ours = receiver.kind == PointerReceiver::Kind::window && receiver.pid == pid;
  }
  // As for a press: a foreign window that came and went over the pixel a
  // moment ago may be back by the time the move is taken in.
  if (ours) ours = !foreignLately(Press{path->front(), px, py, 1, false}, *path);
  // Nor the press's grab keeps an XInput 2 grab of the device our moves
  // enter by from taking it off the pointer, and them with it.
  if (ours) ours = xtestSlaveHeld(x_, XtestDevice::pointer) == false;
  if (ours) {
    fake({XCB_MOTION_NOTIFY, 0, px, py});
    if (release) fake({XCB_BUTTON_RELEASE, 1});
  }
  x_.sync();
  return ours;
}

bool X11Input::pressWentOn(const Press& press, Clock::time_point sent, int16_t px, int16_t py) {
  if (!awaitPointer([px, py](const xcb_query_pointer_reply_t& p) {
        return p.root_x == px && p.root_y == py;
      }))
    return false;
  x_.drain();
  return !changedOver(press, sent);
}

void X11Input::releaseSafely(const std::vector<std::pair<int16_t, int16_t>>& pixels,
                             size_t reached, int32_t pid) {
  // Back along the way the pointer came: each of those points was the
  // application's when it was passed.
  for (size_t k = reached; k-- > 0;)
    if (stepChecked(pixels[k].first, pixels[k].second, pid, true)) {
      x_.drain();
      return;
    }
  // A button left down would turn the user's next move into a drag.
  fake({XCB_BUTTON_RELEASE, 1});
  x_.sync();
  x_.drain();
}
