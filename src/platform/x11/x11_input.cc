#include "platform/x11/x11_input.h"

#include <xcb/xtest.h>

#include <cmath>
#include <thread>

#include "platform/x11/x11_button_grabs.h"
#include "platform/x11/x11_receiver.h"
#include "platform/x11/x11_selection.h"
#include "platform/x11/x11_server_grab.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/xcb_reply.h"

namespace {

// Shift, Lock, Control and Mod1 to Mod5: the modifiers a button event
// carries and a passive grab is matched on, locked ones (NumLock's Mod2,
// CapsLock's Lock) included.
constexpr uint16_t kModifierBits = 0x00ff;

// The pointer state's bit for a button held down; the core protocol has
// none past button 5.
std::optional<uint16_t> buttonBit(uint8_t button) {
  if (button < 1 || button > 5) return std::nullopt;
  return static_cast<uint16_t>(XCB_BUTTON_MASK_1 << (button - 1));
}

// The middle button: it pastes the primary selection where it is pressed.
constexpr uint8_t kPasteButton = 2;

// The core protocol has no multi-line wheel event: one click per line.
bool addWheelClicks(std::vector<uint8_t>& buttons, int32_t amount, uint8_t positive,
                    uint8_t negative) {
  if (std::abs(static_cast<int64_t>(amount)) > 100) return false;
  for (int64_t i = 0; i < std::abs(static_cast<int64_t>(amount)); ++i)
    buttons.push_back(amount > 0 ? positive : negative);
  return true;
}

}  // namespace

std::optional<std::vector<X11Input::Fake>> X11Input::fakesOf(const std::vector<MouseEvent>& events) {
  std::vector<Fake> fakes;
  for (const MouseEvent& e : events) {
    // The pixel the hit checks looked at, however the point was given.
    std::optional<int16_t> px = protocolPixel(e.point.x), py = protocolPixel(e.point.y);
    if (!px || !py) return std::nullopt;
    fakes.push_back({XCB_MOTION_NOTIFY, 0, *px, *py});
    switch (e.type) {
      case MouseEventType::leftDown: fakes.push_back({XCB_BUTTON_PRESS, 1}); break;
      case MouseEventType::leftUp: fakes.push_back({XCB_BUTTON_RELEASE, 1}); break;
      case MouseEventType::rightDown: fakes.push_back({XCB_BUTTON_PRESS, 3}); break;
      case MouseEventType::rightUp: fakes.push_back({XCB_BUTTON_RELEASE, 3}); break;
      case MouseEventType::otherDown: fakes.push_back({XCB_BUTTON_PRESS, kPasteButton}); break;
      case MouseEventType::otherUp: fakes.push_back({XCB_BUTTON_RELEASE, kPasteButton}); break;
      case MouseEventType::moved: break;
    }
  }
  return fakes;
}

PointerPosting X11Input::postMouse(const std::vector<MouseEvent>& events, int32_t pid) {
  if (!x_.ready() || !x_.xtest()) return PointerPosting::unavailable;
  std::optional<std::vector<Fake>> fakes = fakesOf(events);
  if (!fakes) return PointerPosting::unavailable;
  for (const Fake& f : *fakes)
    if (f.type == XCB_BUTTON_PRESS && f.detail == kPasteButton) return PointerPosting::unavailable;
  return send(*fakes, pid);
}

PointerPosting X11Input::postScroll(Point at, const ScrollEvent& event, int32_t pid) {
  if (!x_.ready() || !x_.xtest()) return PointerPosting::unavailable;
  std::optional<int16_t> px = protocolPixel(at.x), py = protocolPixel(at.y);
  if (!px || !py) return PointerPosting::unavailable;
  std::vector<uint8_t> buttons;
  if (!addWheelClicks(buttons, event.wheel1, 4, 5) || !addWheelClicks(buttons, event.wheel2, 6, 7))
    return PointerPosting::unavailable;
  std::vector<Fake> fakes{{XCB_MOTION_NOTIFY, 0, *px, *py}};
  for (uint8_t b : buttons) {
    fakes.push_back({XCB_BUTTON_PRESS, b});
    fakes.push_back({XCB_BUTTON_RELEASE, b});
  }
  return send(fakes, pid);
}

PointerPosting X11Input::send(const std::vector<Fake>& fakes, int32_t pid, Paste* paste) {
  PointerPosting result = PointerPosting::posted;
  bool presses = false;
  for (const Fake& f : fakes) presses = presses || f.type == XCB_BUTTON_PRESS;
  if (!presses) {
    // Only a move: it gives no window anything to act on.
    for (const Fake& f : fakes) fake(f);
    x_.sync();
    x_.drain();
    return result;
  }
  std::vector<Press> handedOn;
  Clock::time_point sent;
  {
    ServerGrab hold(x_);
    int16_t px = 0, py = 0;
    for (const Fake& f : fakes) {
      if (f.type == XCB_MOTION_NOTIFY) px = f.x, py = f.y;
      // Each wheel click is checked too: the first one may start a grab
      // (a window manager's binding) that takes the next.
      if (f.type == XCB_BUTTON_PRESS) {
        std::optional<Press> press = reaches(px, py, f.detail, pid);
        if (!press) {
          result = PointerPosting::receiverMoved;
          break;
        }
        if (paste && primaryHolder(x_) != paste->holder) {
          paste->changed = true;
          result = PointerPosting::receiverMoved;
          break;
        }
        if (press->handedOn) handedOn.push_back(*press);
      }
      if (f.type == XCB_MOTION_NOTIFY)
        fakeMotion(f);
      else
        fake(f);
    }
    // Processed, and routed, before the server is let go; every change
    // heard from here on came after.
    x_.sync();
    sent = Clock::now();
  }
  if (!handedOn.empty() && !deliveredUnchanged(handedOn, sent))
    result = PointerPosting::receiverMoved;
  // Before we return, so that what the caller checks next sees the pointer
  // where it was sent.
  x_.sync();
  x_.drain();
  return result;
}

// The selection's holder is asked with the server held, right before the
// press: from there until the press is delivered nobody can take it. What
// remains open: the application asks the holder for the text only once it
// has the press, after the server is let go, and a client quick enough
// could take the selection in between; and a holder that keeps the
// selection may change its text without a new holder (the holder is then
// the application itself, and the text its own).
PastePosting X11Input::postPaste(const std::vector<MouseEvent>& events, uint64_t holder,
                                 int32_t pid) {
  if (!x_.ready() || !x_.xtest()) return PastePosting::unavailable;
  std::optional<std::vector<Fake>> fakes = fakesOf(events);
  if (!fakes) return PastePosting::unavailable;
  Paste paste{static_cast<xcb_window_t>(holder)};
  if (paste.holder != holder) return PastePosting::unavailable;
  const PointerPosting posted = send(*fakes, pid, &paste);
  if (paste.changed) return PastePosting::selectionChanged;
  switch (posted) {
    case PointerPosting::posted: return PastePosting::posted;
    case PointerPosting::unavailable: return PastePosting::unavailable;
    case PointerPosting::receiverMoved: return PastePosting::receiverMoved;
  }
  return PastePosting::unavailable;
}

void X11Input::fake(const Fake& f) {
  xcb_test_fake_input(x_.get(), f.type, f.detail, XCB_CURRENT_TIME,
                      f.type == XCB_MOTION_NOTIFY ? x_.root() : XCB_NONE, f.x, f.y, 0);
}

void X11Input::fakeMotion(const Fake& f) {
  xcb_connection_t* c = x_.get();
  XcbReply<xcb_query_pointer_reply_t> p{
      xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr)};
  if (p && p->same_screen && p->root_x == f.x && p->root_y == f.y) return;
  fake(f);
}

std::optional<X11Input::Press> X11Input::reaches(int16_t px, int16_t py, uint8_t button,
                                                 int32_t pid, Modified* modified) {
  xcb_connection_t* c = x_.get();
  // Our motion was processed before this answer: the pointer must be on
  // the pixel now, or something else moves it (a device of its own).
  XcbReply<xcb_query_pointer_reply_t> p{
      xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr)};
  if (!p || !p->same_screen || p->root_x != px || p->root_y != py) return std::nullopt;
  // Read once: with the server held the tree cannot change under the
  // questions that follow.
  std::optional<std::vector<xcb_window_t>> path = windowsAt(x_, px, py);
  if (!path || path->empty()) return std::nullopt;
  const PointerReceiver receiver = heldPointerReceiver(x_, *path);
  if (receiver.kind != PointerReceiver::Kind::window || receiver.pid != pid) return std::nullopt;
  const uint16_t state = modified ? modified->state : p->mask & kModifierBits;
  std::optional<ButtonHolder> holder = buttonHolder(x_, *path, button, state);
  if (!holder) return std::nullopt;
  // The window manager's click-to-focus grab hands a plain press on; one
  // bound with modifiers is its own action (alt-drag moves the window).
  if (modified && *holder != ButtonHolder::nobody) {
    modified->bound = true;
    return std::nullopt;
  }
  if (*holder == ButtonHolder::another) return std::nullopt;
  const Press press{path->front(), px, py, button, *holder == ButtonHolder::windowManager};
  if (foreignLately(press, *path)) return std::nullopt;
  return press;
}

// A foreign window that came, went or moved over the pixel within the time
// a capture paints such a change out may come back at any moment: whether
// it is there when the press is delivered cannot be told beforehand. Every
// window of the receiver's on the way to the pixel is watched from here on,
// as nothing can come over the pixel except into one of those (or over
// them all, from root).
bool X11Input::foreignLately(const Press& press, const std::vector<xcb_window_t>& path) {
  const uint32_t own = clientBase(x_, path.back());
  std::vector<xcb_window_t> windows;
  for (xcb_window_t w : path)
    if (clientBase(x_, w) == own) windows.push_back(w);
  changes_.watch(press.frame, windows);
  x_.sync();
  x_.drain();
  return changes_.touched(press.frame, press.x, press.y, Clock::now() - ForeignChanges::kKept);
}

bool X11Input::awaitPointer(
    const std::function<bool(const xcb_query_pointer_reply_t&)>& reached) {
  xcb_connection_t* c = x_.get();
  const auto deadline = Clock::now() + kHandOnWait;
  for (;;) {
    XcbReply<xcb_query_pointer_reply_t> p{
        xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr)};
    if (!p) return false;
    if (reached(*p)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kHandOnPoll);
  }
}

// The window manager lets its grab go with the press handed on, and only
// then are the events queued behind it (our release) processed: once the
// pointer shows the buttons up, every press went where it went, and every
// change before that was sent to us before the answer that shows it.
bool X11Input::deliveredUnchanged(const std::vector<Press>& presses, Clock::time_point sent) {
  uint16_t held = 0;
  for (const Press& press : presses) {
    std::optional<uint16_t> bit = buttonBit(press.button);
    if (!bit) return false;  // nothing tells when it was handed on
    held |= *bit;
  }
  if (!awaitPointer([held](const xcb_query_pointer_reply_t& p) { return (p.mask & held) == 0; }))
    return false;
  x_.drain();
  for (const Press& press : presses)
    if (changedOver(press, sent)) return false;
  return true;
}

// Inside the application or over it: a top-level of another client's that
// came over the pixel (an override-redirect window mapped at the moment of
// the press, say) took the handed-on press as surely as a foreign child.
bool X11Input::changedOver(const Press& press, Clock::time_point since) {
  return changes_.touched(press.frame, press.x, press.y, since) ||
         changes_.coveredOnRoot(press.frame, press.x, press.y, since);
}
