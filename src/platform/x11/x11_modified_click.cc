// A click with modifier keys held: the keys, the press, the release and
// the keys' release in one hold of the server.

#include <xcb/xtest.h>

#include "platform/x11/x11_input.h"

ModifiedClickPosting X11Input::postModifiedClick(const std::vector<MouseEvent>& events,
                                                 uint64_t flags, const KeyReceiver& receiver,
                                                 X11Keyboard& keyboard, int32_t pid) {
  if (!x_.ready() || !x_.xtest()) return ModifiedClickPosting::unavailable;
  std::optional<std::vector<Fake>> fakes = fakesOf(events);
  if (!fakes) return ModifiedClickPosting::unavailable;
  // One press, checked before any key goes down; what follows it (the
  // release) is sent with the keys down.
  size_t presses = 0, first = fakes->size();
  for (size_t i = 0; i < fakes->size(); ++i)
    if ((*fakes)[i].type == XCB_BUTTON_PRESS && presses++ == 0) first = i;
  if (presses != 1) return ModifiedClickPosting::unavailable;

  Modified modified;
  bool pressReaches = false;
  auto ready = [&](uint16_t state) {
    modified.state = state;
    int16_t px = 0, py = 0;
    for (size_t i = 0; i < first; ++i) {
      const Fake& f = (*fakes)[i];
      if (f.type == XCB_MOTION_NOTIFY) {
        px = f.x, py = f.y;
        fakeMotion(f);
      } else {
        fake(f);
      }
    }
    // A press the window manager could hold and hand on later never gets
    // here (any binding refuses), so the press is delivered inside the hold.
    pressReaches = reaches(px, py, (*fakes)[first].detail, pid, &modified).has_value();
    return pressReaches;
  };
  auto act = [&] {
    for (size_t i = first; i < fakes->size(); ++i) fake((*fakes)[i]);
    x_.sync();
  };
  const KeyPosting keys = keyboard.holdModifiers(flags, receiver, ready, act);
  // Before we return, so that what the caller checks next sees the pointer
  // and the keyboard as they were left.
  x_.sync();
  x_.drain();
  switch (keys) {
    case KeyPosting::posted: break;
    case KeyPosting::unavailable: return ModifiedClickPosting::unavailable;
    case KeyPosting::receiverMoved: return ModifiedClickPosting::focusMoved;
    case KeyPosting::keyTaken: return ModifiedClickPosting::bound;
  }
  if (modified.bound) return ModifiedClickPosting::bound;
  if (!pressReaches) return ModifiedClickPosting::receiverMoved;
  return ModifiedClickPosting::posted;
}
