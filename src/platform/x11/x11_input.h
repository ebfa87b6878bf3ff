#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_foreign_changes.h"
#include "platform/x11/x11_keyboard.h"

// Synthetic pointer input through XTEST. Every call works out all of its
// events first and sends nothing when one of them cannot be made. A press
// or a wheel is posted in one step with its last check, with the server
// held: the pointer goes to the pixel, the server is asked that the
// pointer is there, that the window there is process `pid`'s, that no
// other client holds the pointer or has bound that button with the
// modifiers the event will carry; then the press or wheel is posted and
// processed before anyone else may act. The checks that wait (for a grab
// to end) ran before, outside the step.
//
// A foreign window that came, went or moved over the pixel inside the
// application in the last moment refuses the press too: one that comes and
// goes may be back by the time the press is delivered, when that is later
// than the step (below). A press that the window manager's binding froze
// is handed on by it only once the server is let go, to whatever window
// holds the pixel then; so after such a press we wait until it went on
// (our release behind it is processed), and if a foreign window came, went
// or moved over the pixel meanwhile, inside the application or on root (an
// override-redirect window mapped the moment the press was seen), the
// answer is that the receiver moved.
// How long a window manager gets to hand on a press it holds. Past it, where
// the press went cannot be told and the click counts as not delivered.
// openbox, busy with the activation just before, was seen to take 100-350
// ms for the first click after it; a second leaves ample room.
inline constexpr std::chrono::milliseconds kHandOnWait(1000);
inline constexpr std::chrono::milliseconds kHandOnPoll(2);

class X11Input {
 public:
  X11Input(X11Connection& x, ForeignChanges& changes) : x_(x), changes_(changes) {}

  PointerPosting postMouse(const std::vector<MouseEvent>& events, int32_t pid);
  PointerPosting postScroll(Point at, const ScrollEvent& event, int32_t pid);
  // A middle click that pastes: each press is checked as postMouse checks
  // one, and in the same step the primary selection must still be held by
  // the window `holder` (x11_input.cc). postMouse itself never presses the
  // middle button: nothing pastes unchecked.
  PastePosting postPaste(const std::vector<MouseEvent>& events, uint64_t holder, int32_t pid);
  // One click with the modifier keys of `flags` held, through `keyboard`:
  // the press is checked with the state those keys make before any of them
  // goes down, and refused when anyone has bound the button with it, the
  // window manager included (x11_modified_click.cc).
  ModifiedClickPosting postModifiedClick(const std::vector<MouseEvent>& events, uint64_t flags,
                                         const KeyReceiver& receiver, X11Keyboard& keyboard,
                                         int32_t pid);
  // Blocking: it waits between the points.
  DragPosting postDrag(const std::vector<Point>& path, int32_t pid);

 private:
  struct Fake {
    uint8_t type;
    uint8_t detail;
    int16_t x = 0;
    int16_t y = 0;
  };
  // A press that passed its checks.
  struct Press {
    xcb_window_t frame;  // the top-level holding the pixel
    int16_t x, y;
    uint8_t button;
    bool handedOn;  // the window manager may hold it and hand it on after the step
  };
  using Clock = std::chrono::steady_clock;
  // A press to be made with modifiers held: the core state they will make,
  // and whether a binding of the button with it refused the press.
  struct Modified {
    uint16_t state = 0;
    bool bound = false;
  };

  // A paste's press: the holder the selection must still have as it is
  // posted, and whether another had it instead.
  struct Paste {
    xcb_window_t holder = XCB_NONE;
    bool changed = false;
  };

  // The fake events for `events`; empty when one cannot be made.
  std::optional<std::vector<Fake>> fakesOf(const std::vector<MouseEvent>& events);
  // Sends the events; each press (a wheel click is one) only after the
  // pixel of the motion before it passed `reaches` and, with `paste`, the
  // selection is still its holder's.
  PointerPosting send(const std::vector<Fake>& fakes, int32_t pid, Paste* paste = nullptr);
  void fake(const Fake& f);
  // A motion, left out when the pointer is on its pixel already: between
  // the clicks of a double click a toolkit must see nothing but presses
  // and releases.
  void fakeMotion(const Fake& f);
  // The press of `button` at the pixel if it goes to process `pid` now.
  // With `modified`, the press is judged with its state, and any binding of
  // the button with that state refuses it, the window manager's too.
  std::optional<Press> reaches(int16_t px, int16_t py, uint8_t button, int32_t pid,
                               Modified* modified = nullptr);
  // Whether a foreign window came, went or moved over the press's pixel
  // lately; watches the way to it from now on.
  bool foreignLately(const Press& press, const std::vector<xcb_window_t>& path);
  // Polls the pointer until `reached` holds for it, up to kHandOnWait;
  // false when it never did or the server did not answer.
  bool awaitPointer(const std::function<bool(const xcb_query_pointer_reply_t&)>& reached);
  // Whether no foreign window came, went or moved over the pixel of any of
  // the presses since `sent`, once the window manager let them go on.
  bool deliveredUnchanged(const std::vector<Press>& presses, Clock::time_point sent);
  // Whether a foreign window came, went or moved over the press's pixel at
  // or after `since`, inside the application's windows or on root.
  bool changedOver(const Press& press, Clock::time_point since);

  // A drag's pieces (x11_drag.cc). The press at the first pixel, checked
  // and posted with the server held; empty when it was refused.
  std::optional<Press> pressToDrag(int16_t px, int16_t py, int32_t pid, Clock::time_point& sent);
  // The pointer moved to the pixel, or (with `release`) let go there, if
  // the window there is still process `pid`'s, in one step with the check.
  bool stepChecked(int16_t px, int16_t py, int32_t pid, bool release);
  // Whether a press the window manager held went on unchanged: once the
  // pointer shows the move queued behind it at the pixel, nothing foreign
  // came over the press's pixel since `sent`.
  bool pressWentOn(const Press& press, Clock::time_point sent, int16_t px, int16_t py);
  // Lets the button go at the latest of the first `reached` pixels that
  // still passes its check, or, failing all, where the pointer is.
  void releaseSafely(const std::vector<std::pair<int16_t, int16_t>>& pixels, size_t reached,
                     int32_t pid);

  X11Connection& x_;
  ForeignChanges& changes_;
};
