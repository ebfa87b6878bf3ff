// The middles of "click" and "scroll": mouse events at a screenshot pixel.

#include "actions/modifiers.h"
#include "channel/boot_clock.h"
#include "channel/helper.h"
#include "channel/refusal.h"

namespace {

constexpr int64_t kMaxScrollLines = 10;
// A single, double or triple click (a triple selects a line or paragraph).
constexpr int64_t kMaxClicks = 3;
// From one click of a double or triple click to the next: toolkits count a
// press as the next of a series only within their double-click time (GTK
// and Qt: 400 ms by default, GTK 4 from when it handled the press before),
// so the spacing must not depend on how long the checks in between take.
constexpr std::chrono::milliseconds kClickSpacing(60);

struct ButtonEvents {
  MouseEventType press;
  MouseEventType release;
  MouseButton button;
  // On X11 the middle button pastes the primary selection where it lands.
  bool pastes = false;
};

bool knownButton(const std::string& button) {
  return button == "left" || button == "right" || button == "middle";
}

ButtonEvents buttonEvents(const std::optional<std::string>& button) {
  if (button == "right") {
    return {MouseEventType::rightDown, MouseEventType::rightUp, MouseButton::right};
  }
  if (button == "middle") {
    return {MouseEventType::otherDown, MouseEventType::otherUp, MouseButton::center, true};
  }
  return {MouseEventType::leftDown, MouseEventType::leftUp, MouseButton::left};
}

// Wheel 1 is vertical, wheel 2 horizontal; up and left are positive.
std::optional<ScrollEvent> wheel(const std::string& direction, int32_t lines) {
  if (direction == "up") return ScrollEvent{lines, 0};
  if (direction == "down") return ScrollEvent{-lines, 0};
  if (direction == "left") return ScrollEvent{0, lines};
  if (direction == "right") return ScrollEvent{0, -lines};
  return std::nullopt;
}

// What a refused posting tells the host. The desktop's last check found the
// event would go elsewhere: as if the check before it had found the point
// covered.
void requirePosted(PointerPosting posting) {
  switch (posting) {
    case PointerPosting::posted: return;
    case PointerPosting::unavailable: throw Refusal::denied("event_unavailable");
    case PointerPosting::receiverMoved: throw Refusal::denied("covered_window");
  }
  throw Refusal::denied("event_unavailable");
}

// What a refused modified click tells the host: a bound combination is
// refused as a bound chord is, keys that would go elsewhere as a key press's.
void requireModifiedPosted(ModifiedClickPosting posting) {
  switch (posting) {
    case ModifiedClickPosting::posted: return;
    case ModifiedClickPosting::unavailable: throw Refusal::denied("event_unavailable");
    case ModifiedClickPosting::receiverMoved: throw Refusal::denied("covered_window");
    case ModifiedClickPosting::focusMoved: throw Refusal::denied("focus_elsewhere");
    case ModifiedClickPosting::bound: throw Refusal::denied("key_blocked");
  }
  throw Refusal::denied("event_unavailable");
}

// What a refused paste tells the host: a holder that changed since the
// selection was read is a selection that cannot be vouched for.
void requirePasted(PastePosting posting) {
  switch (posting) {
    case PastePosting::posted: return;
    case PastePosting::unavailable: throw Refusal::denied("event_unavailable");
    case PastePosting::receiverMoved: throw Refusal::denied("covered_window");
    case PastePosting::selectionChanged: throw Refusal::denied("selection_unsafe");
  }
  throw Refusal::denied("event_unavailable");
}

}  // namespace

asio::awaitable<void> Helper::click(const Request& request, const Capture& aimed) {
  if (request.button && !knownButton(*request.button)) throw Refusal::denied("invalid_request");
  if (request.count && (*request.count < 1 || *request.count > kMaxClicks)) {
    throw Refusal::denied("invalid_request");
  }
  // Only the left button is pointing alone: the right opens menus that act,
  // and on X11 the middle one pastes the primary selection, which is typing.
  if (!clickAllowed(aimed.app, request.button, aimed.pid)) throw Refusal::denied("click_only");
  // The modifiers are key presses: judged as press_key judges its list.
  const std::vector<std::string> modifiers =
      canonicalModifiers(request.modifiers.value_or(std::vector<std::string>{}));
  if (malformedModifiers(modifiers)) throw Refusal::denied("key_blocked");
  const ButtonEvents kind = buttonEvents(request.button);
  // Keys held around a paste would reach what the paste reaches, unjudged
  // with the selection: the two are not combined.
  if (kind.pastes && !modifiers.empty()) throw Refusal::denied("invalid_request");
  const Point at = point(request, aimed);

  const int64_t count = request.count.value_or(1);
  std::optional<BootClock::time_point> previous;
  for (int64_t n = 1; n <= count; ++n) {
    // The modifier keys go to the keyboard focus, as a key press does: it
    // must be the application's, and no password field or terminal, before
    // every click (the click before may have moved the focus).
    // A paste is typing too: the focus is judged as for keys, and then
    // what the paste brings and where it lands.
    const bool typing = !modifiers.empty() || kind.pastes;
    if (typing) co_await typingAllowed(aimed);
    std::optional<PrimarySelection> pasted;
    if (kind.pastes) pasted = co_await pasteAllowed(aimed, at);
    // The desktop may have changed since the screenshot, or since the
    // click before: check again right before posting.
    target(request, typing);
    requireHit(at, aimed);
    const std::vector<MouseEvent> pair = {{kind.press, at, kind.button, n},
                                          {kind.release, at, kind.button, n}};
    // The checks ran inside the spacing; the rest of it is waited out, and
    // the desktop's own check at posting comes after the wait.
    if (previous) {
      const BootClock::duration left = *previous + kClickSpacing - BootClock::now();
      if (left > BootClock::duration::zero()) co_await pause(left);
    }
    previous = BootClock::now();
    if (pasted) {
      // The keys' receiver too: a toolkit may paste at the focus rather
      // than under the pointer.
      keyReceiver(aimed);
      postingBegun_ = true;
      requirePasted(platform_.postPaste(pair, *pasted, aimed.pid));
    } else if (modifiers.empty()) {
      postingBegun_ = true;
      requirePosted(platform_.postMouse(pair, aimed.pid));
    } else {
      const KeyReceiver receiver = keyReceiver(aimed);
      postingBegun_ = true;
      requireModifiedPosted(
          platform_.postModifiedClick(pair, modifierFlagsOf(modifiers), receiver, aimed.pid));
    }
    // A refused click posted nothing of itself; the ones before it stay.
    posted_.presses = n;
  }
}

void Helper::scroll(const Request& request, const Capture& aimed) {
  // The point is checked before the scroll's own fields.
  const Point at = point(request, aimed);
  if (!request.amount || *request.amount < 1 || *request.amount > kMaxScrollLines) {
    throw Refusal::denied("invalid_request");
  }
  const auto event = request.direction
                         ? wheel(*request.direction, static_cast<int32_t>(*request.amount))
                         : std::nullopt;
  if (!event) throw Refusal::denied("invalid_request");

  // The wheel scrolls what lies under the pointer, so the pointer goes to
  // the point first; it moves there even when the checks below refuse. A
  // move that could not be made refuses at once. The wheel itself is posted
  // at the point again, checked once more in the same step: the pointer may
  // have been moved away meanwhile.
  postingBegun_ = true;
  requirePosted(platform_.postMouse({MouseEvent{MouseEventType::moved, at, MouseButton::left, 0}},
                                    aimed.pid));
  target(request, false);
  requireHit(at, aimed);
  requirePosted(platform_.postScroll(at, *event, aimed.pid));
  posted_.lines = *request.amount;
}

void Helper::move(const Request& request, const Capture& aimed) {
  const Point at = point(request, aimed);
  // A hover acts too (menus open, tooltips show): the pointer goes only
  // where the captured application's window is, checked right before.
  target(request, false);
  requireHit(at, aimed);
  postingBegun_ = true;
  requirePosted(platform_.postMouse({MouseEvent{MouseEventType::moved, at, MouseButton::left, 0}},
                                    aimed.pid));
  posted_.moved = true;
}
