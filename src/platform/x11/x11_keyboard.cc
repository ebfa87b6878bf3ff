#include "platform/x11/x11_keyboard.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "platform/x11/x11_grabs.h"
#include "platform/linux/key_strokes.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/xcb_reply.h"
#include "platform/x11/xkb_locks.h"
#include "text/utf.h"

namespace {

// How long a lent key code keeps its temporary symbol after the last
// keystroke: clients re-read the keyboard map when they handle the mapping
// notice, which may be well after our sync when they work through a burst
// of keys; restoring too early would make them read the key as nothing.
// A client that answers pings tells us when it has handled every key (its
// answer comes after them); one that does not, or not within the wait, is
// given a base and a little more for each key sent since the lending began.
constexpr auto kPingWait = std::chrono::milliseconds(1000);
constexpr auto kLendHold = std::chrono::milliseconds(250);
constexpr auto kLendHoldPerKey = std::chrono::milliseconds(15);

// Deeper than any real window tree; ends a walk over a tree that changes
// under it.
constexpr int kMaxDepth = 64;

struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateFree {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

// One key as typed: the chord's modifier keys, then the stroke's own
// held keys, then the key. A character missing from the keymap rides on a
// spare key lent its symbol (`lend`).
struct Press {
  Stroke stroke;
  std::vector<xkb_keycode_t> chord;
  xkb_keysym_t lend = XKB_KEY_NoSymbol;
  bool releasedAtOnce = true;  // typed text; a named key waits for its key-up
};

// Everything one batch changes on the keyboard, and the undoing of it:
// keys still down are released, lent keys given back, the layout group and
// Caps Lock returned to the user's.
class Session {
 public:
  // `handled` tells, once the keys are sent, whether the receiving client
  // has handled them all.
  Session(xcb_connection_t* c, int32_t device, xkb_layout_index_t userGroup, bool userCapsLock,
          std::vector<xkb_keycode_t> spare, std::function<bool()> handled)
      : c_(c), device_(device), userGroup_(userGroup), group_(userGroup),
        userCapsLock_(userCapsLock), spare_(std::move(spare)), handled_(std::move(handled)) {
    // Caps Lock would turn the letters we make; it is off while we type.
    if (userCapsLock_) setCapsLock(false);
  }
  ~Session() {
    for (auto it = down_.rbegin(); it != down_.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
    if (!lent_.empty()) giveBack();
    if (group_ != userGroup_) lockGroup(userGroup_);
    if (userCapsLock_) setCapsLock(true);
    sync();
  }

  void press(const Press& p) {
    if (p.stroke.layout != group_) lockGroup(p.stroke.layout);
    xkb_keycode_t key = p.lend ? lend(p.lend) : p.stroke.key;
    std::vector<xkb_keycode_t> keys = p.chord;
    for (xkb_keycode_t h : p.stroke.held)
      if (std::find(keys.begin(), keys.end(), h) == keys.end()) keys.push_back(h);
    keys.push_back(key);
    for (xkb_keycode_t k : keys) {
      fake(XCB_KEY_PRESS, k);
      down_.push_back(k);
    }
    if (!lent_.empty()) ++keysWhileLent_;
    if (p.releasedAtOnce) releaseAll();
  }

  void releaseAll() {
    for (auto it = down_.rbegin(); it != down_.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
    down_.clear();
  }

  // Every request so far has been processed by the server.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  void fake(uint8_t type, xkb_keycode_t key) {
    xcb_test_fake_input(c_, type, static_cast<uint8_t>(key), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  void lockGroup(xkb_layout_index_t group) {
    xkbLockGroup(c_, static_cast<uint16_t>(device_), static_cast<uint8_t>(group));
    group_ = group;
  }
  void setCapsLock(bool on) {
    xkbLockModifiers(c_, static_cast<uint16_t>(device_), XCB_MOD_MASK_LOCK,
                     on ? XCB_MOD_MASK_LOCK : 0);
  }
  // A spare key carrying the symbol, lent now unless it already is; when
  // every spare key is lent, the earlier ones are given back first.
  xkb_keycode_t lend(xkb_keysym_t sym) {
    auto it = lent_.find(sym);
    if (it != lent_.end()) return it->second;
    if (lent_.size() == spare_.size()) giveBack();
    const xkb_keycode_t key = spare_[lent_.size()];
    // Both levels carry the symbol, so a held Shift does not change it.
    const xcb_keysym_t syms[2] = {sym, sym};
    xcb_change_keyboard_mapping(c_, 1, static_cast<xcb_keycode_t>(key), 2, syms);
    sync();
    lent_[sym] = key;
    return key;
  }
  void giveBack() {
    releaseAll();
    sync();
    if (!handled_()) std::this_thread::sleep_for(kLendHold + keysWhileLent_ * kLendHoldPerKey);
    keysWhileLent_ = 0;
    const xcb_keysym_t none[2] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
    for (const auto& [sym, key] : lent_)
      xcb_change_keyboard_mapping(c_, 1, static_cast<xcb_keycode_t>(key), 2, none);
    lent_.clear();
    sync();
  }

  xcb_connection_t* c_;
  int32_t device_;
  xkb_layout_index_t userGroup_;
  xkb_layout_index_t group_;
  bool userCapsLock_;
  std::vector<xkb_keycode_t> spare_;
  std::map<xkb_keysym_t, xkb_keycode_t> lent_;
  std::vector<xkb_keycode_t> down_;
  int keysWhileLent_ = 0;
  std::function<bool()> handled_;
};

bool hasWord(const std::vector<uint32_t>& words, uint32_t word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The keys for the modifier flags of a named key, in the stroke's layout.
std::optional<std::vector<xkb_keycode_t>> chordKeys(const KeyStrokes& strokes, uint64_t flags) {
  static constexpr std::pair<uint64_t, xkb_keysym_t> kModifiers[] = {
      {kFlagControl, XKB_KEY_Control_L},
      {kFlagOption, XKB_KEY_Alt_L},
      {kFlagShift, XKB_KEY_Shift_L},
      {kFlagCommand, XKB_KEY_Super_L}};
  std::vector<xkb_keycode_t> keys;
  for (const auto& [flag, sym] : kModifiers) {
    if (!(flags & flag)) continue;
    std::optional<xkb_keycode_t> key = strokes.plainKey(sym);
    if (!key) return std::nullopt;
    keys.push_back(*key);
  }
  return keys;
}

}  // namespace

X11Keyboard::~X11Keyboard() {
  if (context_) xkb_context_unref(context_);
}

bool X11Keyboard::setUp() {
  if (!tried_) {
    tried_ = true;
    if (!xkb_x11_setup_xkb_extension(x_.get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                     nullptr, nullptr))
      return false;
    device_ = xkb_x11_get_core_keyboard_device_id(x_.get());
    context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  }
  return device_ >= 0 && context_;
}

std::optional<xcb_window_t> X11Keyboard::inputFocus() {
  xcb_connection_t* c = x_.get();
  XcbReply<xcb_get_input_focus_reply_t> f{
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
  if (!f || f->focus == XCB_NONE) return std::nullopt;
  return f->focus;
}

std::optional<xcb_window_t> X11Keyboard::receivingWindow(xcb_window_t focus,
                                                         std::vector<xcb_window_t>* path) {
  xcb_connection_t* c = x_.get();
  // With the focus at the pointer's root, keys go to whatever lies under
  // the pointer; root itself belongs to nobody.
  const bool pointerRoot = focus == XCB_INPUT_FOCUS_POINTER_ROOT;
  xcb_window_t window = pointerRoot ? x_.root() : focus;
  if (!pointerRoot && path) path->push_back(window);
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    XcbReply<xcb_query_pointer_reply_t> p{
        xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr)};
    if (!p) return std::nullopt;
    if (!p->same_screen || p->child == XCB_NONE) {
      if (window == x_.root()) return std::nullopt;
      return window;
    }
    window = p->child;
    if (path) path->push_back(window);
  }
  return std::nullopt;
}

// The trial grab is made on the focus window, which the keys go to
// anyway: the server then sends nobody focus events for it. With the focus
// following the pointer, no grab is that quiet, so it cannot be told.
std::optional<bool> X11Keyboard::keyboardTaken(xcb_window_t focus) {
  if (focus == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
  return keyboardGrabbedByOthers(x_, focus);
}

std::optional<xcb_window_t> X11Keyboard::pingableClient(xcb_window_t window) {
  xcb_connection_t* c = x_.get();
  for (int depth = 0; depth < kMaxDepth && window != XCB_NONE && window != x_.root(); ++depth) {
    if (hasWord(windowWords(x_, window, x_.atoms().wmProtocols), x_.atoms().netWmPing))
      return window;
    XcbReply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)};
    if (!t) return std::nullopt;
    window = t->parent;
  }
  return std::nullopt;
}

// The client answers to root with our message, once it has handled every
// event that reached it before.
bool X11Keyboard::pinged(xcb_window_t client) {
  xcb_connection_t* c = x_.get();
  const X11Connection::Atoms& at = x_.atoms();
  const uint32_t stamp = ++pings_;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = client;
  message.type = at.wmProtocols;
  message.data.data32[0] = at.netWmPing;
  message.data.data32[1] = stamp;
  message.data.data32[2] = client;
  xcb_send_event(c, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  return x_.await(
      [&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto& answer = reinterpret_cast<const xcb_client_message_event_t&>(e);
        return answer.window == x_.root() && answer.type == at.wmProtocols &&
               answer.format == 32 && answer.data.data32[0] == at.netWmPing &&
               answer.data.data32[1] == stamp && answer.data.data32[2] == client;
      },
      std::chrono::steady_clock::now() + kPingWait);
}

std::optional<KeyReceiver> X11Keyboard::receiver() {
  if (!x_.ready()) return std::nullopt;
  x_.drain();
  std::optional<xcb_window_t> focus = inputFocus();
  if (!focus) return std::nullopt;
  std::optional<bool> taken = keyboardTaken(*focus);
  if (!taken) return std::nullopt;
  std::vector<xcb_window_t> path;
  std::optional<xcb_window_t> window = receivingWindow(*focus, &path);
  if (!window) return std::nullopt;
  KeyReceiver r;
  r.window = *window;
  r.grabbed = *taken;
  // A key not taken by the window it is for goes up to its parents: each
  // window on the way must be the same process's. A foreign one answers
  // for all, and one whose owner the server cannot name leaves it unknown.
  for (xcb_window_t w : path) {
    std::optional<int32_t> pid = serverKnownPid(x_, w);
    if (!pid) {
      r.pid.reset();
      return r;
    }
    if (!r.pid) r.pid = pid;
    if (*pid != *r.pid) {
      r.pid = pid;
      break;
    }
  }
  return r;
}

KeyPosting X11Keyboard::post(const std::vector<KeyEvent>& events, const KeyReceiver& receiver) {
  if (!x_.ready() || !x_.xtest() || !setUp()) return KeyPosting::unavailable;
  xcb_connection_t* c = x_.get();
  x_.drain();
  std::unique_ptr<xkb_keymap, KeymapFree> keymap(
      xkb_x11_keymap_new_from_device(context_, c, device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return KeyPosting::unavailable;
  std::unique_ptr<xkb_state, StateFree> state(
      xkb_x11_state_new_from_device(keymap.get(), c, device_));
  if (!state) return KeyPosting::unavailable;

  const xkb_mod_index_t capsIndex = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CAPS);
  const xkb_mod_mask_t caps = capsIndex == XKB_MOD_INVALID ? 0 : (1u << capsIndex);
  const xkb_mod_mask_t locked = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_LOCKED);
  const xkb_layout_index_t userGroup =
      xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_LOCKED);
  const xkb_layout_index_t effective =
      xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
  const KeyStrokes strokes(keymap.get(), locked & ~caps, effective);
  const std::vector<xkb_keycode_t> spare = strokes.spareKeys();

  // Plan every key first, so nothing is sent when one cannot be made.
  std::vector<std::vector<Press>> plan(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    const KeyEvent& e = events[i];
    if (!e.text.empty()) {
      std::optional<std::u32string> chars = utf16Scalars(e.text);
      if (!chars) return KeyPosting::unavailable;
      for (char32_t ch : *chars) {
        Press p;
        if (std::optional<Stroke> s = strokes.forCharacter(ch)) {
          p.stroke = *s;
        } else {
          p.lend = xkb_utf32_to_keysym(ch);
          p.stroke.layout = effective;
          if (p.lend == XKB_KEY_NoSymbol || spare.empty()) return KeyPosting::unavailable;
        }
        plan[i].push_back(p);
      }
      continue;
    }
    // A key-up releases what its key-down pressed; after text, nothing.
    if (!e.down) continue;
    std::optional<Stroke> s = strokes.forSymbol(keysymForKeyCode(e.keyCode));
    if (!s) return KeyPosting::unavailable;
    std::optional<std::vector<xkb_keycode_t>> chord =
        chordKeys(KeyStrokes(keymap.get(), locked & ~caps, s->layout), e.flags);
    if (!chord) return KeyPosting::unavailable;
    plan[i].push_back(Press{*s, *chord, XKB_KEY_NoSymbol, false});
  }

  std::optional<std::optional<xcb_window_t>> pingable;  // looked up at the first need
  auto handled = [&] {
    if (!pingable) pingable = pingableClient(static_cast<xcb_window_t>(receiver.window));
    return *pingable && pinged(**pingable);
  };
  Session session(c, device_, userGroup, (locked & caps) != 0, spare, handled);
  for (size_t i = 0; i < events.size(); ++i) {
    if (!events[i].down && events[i].text.empty()) session.releaseAll();
    for (const Press& p : plan[i]) {
      // Asked again before every key: the focus or the pointer may have
      // moved since the check.
      std::optional<xcb_window_t> focus = inputFocus();
      if (!focus || receivingWindow(*focus, nullptr) != receiver.window ||
          keyboardTaken(*focus) != false)
        return KeyPosting::receiverMoved;
      session.press(p);
    }
  }
  session.sync();
  x_.drain();
  return KeyPosting::posted;
}
