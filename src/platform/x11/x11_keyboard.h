#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"

// The pieces of one batch (x11_keyboard.cc).
namespace x11_keys {
class Session;
struct Press;
}  // namespace x11_keys

// Key events through XTEST on the keyboard as the user has it: the live
// keymap and state (layout group, locked modifiers) are read before every
// batch, each key or character is made with the key and shift level that
// give it there, and the user's state is put back afterwards. Each key is
// checked and pressed with the server held: nobody acts in between, and no
// binding of another client, nor a latched, locked or held modifier,
// turns it into something else.
class X11Keyboard {
 public:
  explicit X11Keyboard(X11Connection& x) : x_(x) {}
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // The window that would receive a key now and the process owning it
  // together with every window between it and the focus window.
  std::optional<KeyReceiver> receiver();
  KeyPosting post(const std::vector<KeyEvent>& events, const KeyReceiver& receiver);
  // Whether the client of the window that receives keys now, a window of
  // process `pid`, has handled every event the server sent it so far (the
  // keys posted to it among them): it answers a ping only once it has got
  // to it. False when it cannot be asked (no ping among its protocols,
  // another process's window) or does not answer within the wait.
  bool receiverCaughtUp(int32_t pid);

 private:
  // Without a window manager, X gives a key to the window under the
  // pointer when it lies inside the focus window: the receiver is the
  // focus window's deepest descendant under the pointer, or the focus
  // window itself. `path` gets the windows from the focus window down.
  std::optional<xcb_window_t> receivingWindow(xcb_window_t focus, std::vector<xcb_window_t>* path);
  // The X input focus (a window, or PointerRoot); empty when there is none.
  std::optional<xcb_window_t> inputFocus();
  // Whether another client holds the keyboard; empty when that cannot be
  // told.
  std::optional<bool> keyboardTaken(xcb_window_t focus);
  // The window at or above `window` whose client answers pings
  // (_NET_WM_PING among its WM_PROTOCOLS); empty when there is none.
  std::optional<xcb_window_t> pingableClient(xcb_window_t window);
  // Whether the client answered a ping within the wait.
  bool pinged(xcb_window_t client);
  bool setUp();
  // The windows from root down to `window`; empty when the tree changed
  // under the walk.
  std::optional<std::vector<xcb_window_t>> lineage(xcb_window_t window);
  // One press, checked and posted under a hold of the server.
  KeyPosting pressChecked(x11_keys::Session& session, const x11_keys::Press& p,
                          const KeyReceiver& receiver);

  X11Connection& x_;
  bool tried_ = false;
  int32_t device_ = -1;
  xkb_context* context_ = nullptr;
  std::random_device pingStamps_;  // each stamp drawn from the system's random source
};
