#pragma once

#include <xkbcommon/xkbcommon.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/sway/sway_key_plan.h"

class WaylandConnection;
struct wl_keyboard;
struct wl_keyboard_listener;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// A virtual keyboard held for the helper's lifetime, and the helper's own
// view of the seat's keyboard. A batch is typed on its own generated
// keymap; the user's keymap (the last one the seat announced that is not
// one of ours) is put back after every batch, on every path, because the
// compositor hands the virtual keyboard's keymap to every client and the
// user's next key would otherwise be read with ours until their keyboard
// speaks again.
class SwayKeyboard {
 public:
  explicit SwayKeyboard(WaylandConnection& wayland);
  ~SwayKeyboard();
  SwayKeyboard(const SwayKeyboard&) = delete;
  SwayKeyboard& operator=(const SwayKeyboard&) = delete;

  // The virtual keyboard exists and the compositor took it.
  bool ready() const { return keyboard_ != nullptr; }
  xkb_context* context() const { return context_; }

  // The user's keymap as last announced; empty until one was.
  const std::optional<std::string>& userKeymap() const { return userKeymap_; }

  // Types a planned batch. Before every press `stillReceiving` is asked
  // whether keys still go where they were checked to go; the batch stops
  // there when not (`receiverMoved`). After the last key sent (also after
  // a stop), `caughtUp` waits until the receiver has read every key, so
  // the keymap does not change under keys it has not read yet.
  KeyPosting post(const SwayKeyPlan& plan, const std::function<bool()>& stillReceiving,
                  const std::function<void()>& caughtUp);

  // Runs `click` with the real modifiers `modifiers` (SwayModifier bits)
  // in effect on the seat's keyboard, set on the user's own keymap (a
  // button carries no modifier state: the application reads it from its
  // keyboard). `stillReceiving` is asked once they are set: the click is
  // not made when the keyboard focus moved. The modifiers are cleared
  // after, on every path.
  ModifiedClickPosting holdModifiers(uint32_t modifiers,
                                     const std::function<bool()>& stillReceiving,
                                     const std::function<ModifiedClickPosting()>& click);

 private:
  static const wl_keyboard_listener kListener;
  static void onKeymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd,
                       uint32_t size);

  // A fresh view of the seat's keyboard; its present keymap arrives first.
  void watch();
  // Hands the compositor a keymap for the virtual keyboard.
  bool upload(const std::string& text);
  // The keymap to put back: the user's, or the default one of the
  // session's xkb settings when none was announced yet.
  std::string restoreText();
  uint32_t now() const;

  WaylandConnection& wayland_;
  xkb_context* context_ = nullptr;
  zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  wl_keyboard* watcher_ = nullptr;
  std::optional<std::string> userKeymap_;
};
