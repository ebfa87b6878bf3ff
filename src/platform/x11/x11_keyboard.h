#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xkb_locks.h"

struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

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
  KeyPosting post(const std::vector<KeyEvent>& events, const KeyReceiver& receiver,
                  size_t& pressed);
  // Holds the modifier keys of `flags` down around `act`, with the server
  // held throughout. The keys are checked as a chord's are (the receiver,
  // a modifier held by something else, anyone's binding of the keys
  // themselves); then `ready` is asked, with the core modifier state the
  // keys will make, before any key goes down: false ends it with nothing
  // pressed. Then the keys go down, must make exactly that state, and `act`
  // runs. Every key goes up, and the keyboard's locks and latches come
  // back, before the server is let go, whatever happened. `posted` means
  // `ready` was asked.
  KeyPosting holdModifiers(uint64_t flags, const KeyReceiver& receiver,
                           const std::function<bool(uint16_t state)>& ready,
                           const std::function<void()>& act);
  // Whether the client of the window that receives keys now, a window of
  // process `pid`, has handled every event the server sent it so far (the
  // keys posted to it among them): it answers a ping only once it has got
  // to it. False when it cannot be asked (no ping among its protocols,
  // another process's window) or does not answer within the wait.
  bool receiverCaughtUp(int32_t pid);

 private:
  // The keyboard as the user has it now: its keymap, its locked layout
  // group and the group in effect.
  struct LiveKeyboard {
    std::unique_ptr<xkb_keymap, KeymapFree> keymap;
    xkb_layout_index_t userGroup = 0;
    xkb_layout_index_t effective = 0;
  };
  // Read afresh, before every batch; empty when the server gave no answer.
  std::optional<LiveKeyboard> liveKeyboard();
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
  // The same asked once, without waiting (for use inside a server grab).
  // Neither counts a grab that an open menu of the focus window's own
  // process accounts for (x11_popup_grab.h).
  std::optional<bool> keyboardTakenNow(xcb_window_t focus);
  // The window at or above `window` whose client answers pings
  // (_NET_WM_PING among its WM_PROTOCOLS); empty when there is none.
  std::optional<xcb_window_t> pingableClient(xcb_window_t window);
  // Whether the client answered a ping within the wait.
  bool pinged(xcb_window_t client);
  bool setUp();
  // The windows from root down to `window`; empty when the tree changed
  // under the walk.
  std::optional<std::vector<xcb_window_t>> lineage(xcb_window_t window);
  // Whether keys would still go to `receiver`, asked with the server held.
  bool receiverHeld(const KeyReceiver& receiver);
  // Whether another client has bound any of the keys of `presses` (each
  // press's keys pressed in order, from a state whose binding modifiers
  // are `state`): empty when that cannot be told. Asked with the server
  // held.
  std::optional<bool> keysBound(x11_keys::Session& session,
                                const std::vector<std::vector<xkb_keycode_t>>& presses,
                                xkb_layout_index_t layout, const XkbModifierState& state,
                                const KeyReceiver& receiver);
  // What decides where a key goes and what it means, read in one round
  // trip: the input focus, the pointer, and the keyboard's state.
  struct Surroundings {
    xcb_window_t focus = XCB_NONE;
    xcb_window_t pointerChild = XCB_NONE;
    int16_t pointerX = 0, pointerY = 0;
    uint16_t pointerMask = 0;
    XkbModifierState keyboard{};
    bool operator==(const Surroundings& o) const;
  };
  std::optional<Surroundings> surroundings();
  // Presses of one piece of text, checked and posted under one hold of the
  // server, from the first on; `sent` counts those that went, at least the
  // first when the answer is `posted`. It stops short, with what went
  // posted, where a key left the keyboard or the pointer other than the
  // first key found them, or they could not be read again.
  KeyPosting pressRunChecked(x11_keys::Session& session, std::span<const x11_keys::Press> run,
                             const KeyReceiver& receiver, size_t* sent);

  X11Connection& x_;
  bool tried_ = false;
  int32_t device_ = -1;
  xkb_context* context_ = nullptr;
  std::random_device pingStamps_;  // each stamp drawn from the system's random source
};
