// The middles of "type_text" and "press_key": keyboard events into the
// target's focused element.

#include <chrono>

#include "actions/key_names.h"
#include "actions/keyboard.h"
#include "actions/modifiers.h"
#include "actions/text.h"
#include "channel/helper.h"
#include "channel/refusal.h"

namespace {

// Time for the target to take in one chunk before the next arrives.
constexpr std::chrono::milliseconds kKeystrokeGap(10);

// Time for the target to act on a tab or a line feed (move focus, close a
// dialog) before focus is judged again for what follows.
constexpr std::chrono::milliseconds kFocusSettle(300);

// The key on which typed text rides; its own character is replaced.
constexpr uint16_t kTextKeyCode = 0;

// What a stop in posting keys tells the host.
void requireKeysPosted(KeyPosting posting) {
  switch (posting) {
    case KeyPosting::posted: return;
    case KeyPosting::unavailable: throw Refusal::denied("event_unavailable");
    // The keys would have gone to a window nobody checked.
    case KeyPosting::receiverMoved: throw Refusal::denied("focus_elsewhere");
    // The key would have run somebody's binding, or arrived as a chord.
    case KeyPosting::keyTaken: throw Refusal::denied("key_blocked");
  }
  throw Refusal::denied("event_unavailable");
}

}  // namespace

asio::awaitable<void> Helper::typeText(const Request& request, const Capture& aimed) {
  // The whole text is judged before the first event: nothing of a text
  // with a bad character anywhere is typed.
  if (!typableText(request.text)) throw Refusal::denied("invalid_request");

  // The focus as last read, while nothing typed since could have moved it.
  std::optional<FocusedElement> held;
  for (const std::u16string& chunk : unicodeChunks(*request.text)) {
    // Focus may move while typing (a tab or a line feed ends its chunk for
    // that reason), and a cancel stops at a chunk boundary.
    held = co_await typingAllowed(aimed, held);
    // The focus read and the pause before it let the desktop move on: the
    // screen the host saw must still be there when the keys go out.
    target(request, true);
    const KeyReceiver receiver = keyReceiver(aimed);
    size_t pressed = 0;
    postingBegun_ = true;
    const KeyPosting posting = platform_.postKeys(
        {{kTextKeyCode, true, 0, chunk}, {kTextKeyCode, false, 0, {}}}, receiver, pressed);
    // One press per character: what went out of the chunk, in the units
    // the text was measured in.
    *posted_.typed += static_cast<int64_t>(leadingUnits(chunk, pressed));
    requireKeysPosted(posting);
    const bool movesFocus = mayMoveFocus(chunk);
    // The application's own answer to such a key is no event we could wait
    // for: what follows is judged on a fresh reading.
    if (movesFocus) held.reset();
    co_await pause(movesFocus ? kFocusSettle : kKeystrokeGap);
  }
}

asio::awaitable<void> Helper::pressKey(const Request& request, const Capture& aimed) {
  if (!request.key) throw Refusal::denied("invalid_request");
  const std::optional<NamedChord> named = parseKeyName(*request.key);
  if (!named) throw Refusal::denied("invalid_request", closestKeyNames(*request.key));
  const std::optional<uint16_t> code = virtualKeyCode(named->key);
  if (!code) throw Refusal::denied("invalid_request");

  // The modifiers written into the key's name join the list; a modifier
  // named in both counts as a repeat. Every rule below sees canonical names
  // only, so no spelling slips past a blocked chord.
  std::vector<std::string> modifiers =
      canonicalModifiers(request.modifiers.value_or(std::vector<std::string>{}));
  modifiers.insert(modifiers.end(), named->modifiers.begin(), named->modifiers.end());
  if (malformedModifiers(modifiers) || keyBlocked(named->key, modifiers)) {
    throw Refusal::denied("key_blocked");
  }
  co_await typingAllowed(aimed);
  target(request, true);
  const KeyReceiver receiver = keyReceiver(aimed);

  const uint64_t flags = modifierFlagsOf(modifiers);
  size_t pressed = 0;
  postingBegun_ = true;
  const KeyPosting posting =
      platform_.postKeys({{*code, true, flags, {}}, {*code, false, flags, {}}}, receiver, pressed);
  posted_.keys = static_cast<int64_t>(pressed);
  requireKeysPosted(posting);
}
