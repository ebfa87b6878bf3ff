#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/sway/sway_key_plan.h"
#include "platform/sway/sway_keyboard.h"

class SwayIpc;
class WaylandConnection;

// Keys on sway: where they go (the seat's focus in sway's tree), what sway
// would take for itself (its bindings, read from its configuration), and
// the posting of a batch on the virtual keyboard.
class SwayKeyPath {
 public:
  SwayKeyPath(WaylandConnection& wayland, SwayIpc& ipc) : wayland_(wayland), ipc_(ipc) {}

  // The window holding the seat's keyboard focus and its process. Nobody
  // (a layer surface or an input inhibitor holds the keyboard) is a
  // keyboard taken from every window; empty when sway does not say.
  std::optional<KeyReceiver> receiver();
  // `pressed`: the key presses that went out (Platform::postKeys).
  KeyPosting post(const std::vector<KeyEvent>& events, const KeyReceiver& receiver,
                  size_t& pressed);
  // A press of `button` (an event code) with `modifiers` (SwayModifier
  // bits) held: refused (`bound`) when sway would take it, `focusMoved`
  // when the keyboard focus is no longer `receiver`'s; else `click` runs
  // with the modifiers held on the seat's keyboard, cleared after.
  ModifiedClickPosting modifiedClick(uint32_t button, uint32_t modifiers,
                                     const KeyReceiver& receiver,
                                     const std::function<ModifiedClickPosting()>& click);

 private:
  SwayBindingsNow bindingsNow(xkb_keymap* user);
  // The virtual keyboard, made at first use; null when it cannot be.
  SwayKeyboard* keyboard();
  // Whether the seat's keyboard focus is still exactly `receiver`.
  bool stillReceiving(const KeyReceiver& receiver);

  WaylandConnection& wayland_;
  SwayIpc& ipc_;
  // Made at the first batch: a new keyboard briefly takes the seat (see
  // SwayKeyboard), which a session that never types should not see.
  std::unique_ptr<SwayKeyboard> keyboard_;
};
